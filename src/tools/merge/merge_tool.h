#pragma once
// The merge tool: a group of files is one job. Its group operations, its output name, its
// request, band and outcome.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_inner.h"
#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/result.h"
#include "model/tool_settings.h"
#include "output/output_plan.h"

namespace keslo {

inline constexpr std::string_view kMergeToolId = "merge";
inline constexpr std::string_view kMergeWorkerLabel = "merging";

// The group's files, in the group's order, that are (or are not) among `paths`.
std::vector<std::filesystem::path> filter_paths_in(const std::vector<std::filesystem::path>& files,
                                                   const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> filter_paths_not_in(const std::vector<std::filesystem::path>& files,
                                                       const std::vector<std::filesystem::path>& paths);

// "No such group", or "Can't change a group while it is being merged".
Result<Job*> find_group(EngineInner& inner, std::uint64_t id);

// The group operations; each runs with the engine mutex held and wakes nobody.
Status merge_reorder(EngineInner& inner, std::uint64_t group, const std::vector<std::filesystem::path>& paths);
Status merge_move(EngineInner& inner, std::uint64_t source, std::optional<std::uint64_t> target,
                  const std::vector<std::filesystem::path>& paths);
Status merge_set_output(EngineInner& inner, std::uint64_t group, std::optional<std::filesystem::path> target);

// The group's one output, never one of its sources.
PlanResult plan_merge_output(const Job& group, const OutputSettings& output, const ReservedPaths& reserved);

// {"inputs", "options": {"blankAfterOdd", "bookmarks", "keepOutlines", "title"}, "output", "tool"}.
Result<nlohmann::json> merge_request(const Job& group, const OutputPlan& plan, const MergeSettings& settings);

// "Merging" 0..0.85; any other stage 0.85..0.99.
std::pair<double, double> merge_band(std::string_view stage);

JobOutcome merge_outcome(const WorkerExit& exit);

}  // namespace keslo
