#pragma once
// Naming and placing a split job's parts once its worker reported success. The worker wrote
// part i (from 1) as "{i:04}.part" into the job's partial folder and listed the parts in its
// "done" extras; here each part gets its name by the user's template, the names are kept apart
// from one another, from existing files, from the job's input and from what other running jobs
// will write, and the files are renamed inside the partial folder. Moving them into place is
// the generic commit's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/job.h"
#include "model/tool_settings.h"
#include "output/output_plan.h"

namespace keslo {

struct Part {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string title;
  bool operator==(const Part&) const = default;
};

// The "parts" list of the extras of a "done" line, read from the line as the worker wrote it
// (a part with a key given twice is refused, which the parsed extras can no longer show);
// empty when anything about it is wrong.
std::vector<Part> read_part_list(std::string_view done_line);

// The worker's file for part i (from 1): "0001.part", ..., "10000.part".
std::string worker_part_file_name(std::size_t i);

// One file name per part by the template, made unique within the job.
std::vector<std::string> part_file_names(const std::vector<Part>& parts, const std::string& template_text,
                                         const std::string& stem);

// The path with " (a)" put before the extension of its last component.
std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned a);

struct PartNaming {
  std::filesystem::path output_folder;
  std::vector<std::string> file_names;
  std::optional<std::string> subfolder;
};

struct SplitCandidates {
  std::vector<std::filesystem::path> paths;         // one per part
  std::optional<std::filesystem::path> subfolder;   // the (numbered) folder of the parts
};
SplitCandidates split_candidate_paths(const PartNaming& naming, unsigned attempt);
bool split_candidates_taken(const ReservedPaths& reserved, const Job& job, const SplitCandidates& c);

// Ready: the new plan (the part files already renamed to its partials). Skip: the policy is
// skip and a part would replace an existing file. Error: the sentence that fails the attempt.
PlanResult commit_split_parts(const Job& job, const OutputPlan& plan, const std::vector<Part>& parts,
                              const ToolSettings& settings, const ReservedPaths& reserved);

}  // namespace keslo
