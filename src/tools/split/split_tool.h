#pragma once
// The split tool: where a job's parts go, its request, band and outcome. No output file is
// planned when a job starts: the worker writes numbered part files into a hidden partial folder
// beside the outputs, and the parts are named and placed when it has finished
// (split_parts.h).

#include <filesystem>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/output_settings.h"
#include "model/page_ranges.h"
#include "model/result.h"
#include "model/tool_records.h"
#include "output/output_plan.h"

namespace keslo {

inline constexpr std::string_view kSplitToolId = "split";
inline constexpr std::string_view kSplitWorkerLabel = "splitting";

// The input's file stem as text (invalid bytes replaced).
std::string split_stem(const Job& job);

// The folder that receives the job's parts, or "No output folder selected".
Result<std::filesystem::path> split_output_dir(const Job& job, const OutputSettings& output);
// output folder / ".{stem}.{id}.vrm-partial".
std::filesystem::path split_partial_dir(const Job& job, const std::filesystem::path& output_folder);
// The plan when the worker starts: no outputs yet, only the partial folder.
Result<OutputPlan> split_start_plan(const Job& job, const OutputSettings& output);

// The start check: in ranges mode the range text must parse.
Status split_start_check(const SplitSettings& s);

// "start"/"end": the page number, or "last".
void put_page_ref(nlohmann::json& obj, std::string_view key, const PageRef& ref);

// {"input", "options": {"every", "mode", "ranges"}, "outputDir": the partial folder, "tool"}.
// The range text is read again now; when it no longer parses, "ranges" is [].
Result<nlohmann::json> split_request(const Job& job, const std::filesystem::path& partial_dir,
                                     const SplitSettings& settings);

// "Reading" 0..0.03; any other stage 0.03..0.99.
std::pair<double, double> split_band(std::string_view stage);

JobOutcome split_outcome(const WorkerExit& exit);

}  // namespace keslo
