#pragma once
// Where a job's outputs go. A worker never writes a final output: it writes a hidden partial
// file beside it, and the engine moves the partial into place once the worker reported success
// (output_commit.h). Planning picks the final names by the tool's rule and the user's output
// settings, and never hands out the input itself (outside replace mode) or a name a running
// job of the same engine already holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/job.h"
#include "model/output_settings.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "platform/fs.h"

namespace keslo {

// The fixed output rule of a tool.
struct OutputSpec {
  std::string_view default_suffix;  // "_ocr", "_compressed", or empty
  std::string_view extension;       // "pdf" or "txt", without the dot
  bool may_replace = false;         // may the output take the input's place
};
OutputSpec output_spec(ToolId tool);

struct PlannedOutput {
  std::filesystem::path path;     // final path
  std::filesystem::path partial;  // what the worker writes
  bool is_sidecar = false;        // optional companion; missing is not an error

  bool operator==(const PlannedOutput&) const = default;
};

struct OutputPlan {
  std::vector<PlannedOutput> outputs;  // the main output first
  std::filesystem::path output;        // the main final path
  // When set, the worker writes every output into this folder, and it alone stands for the
  // job's partial files.
  std::optional<std::filesystem::path> partial_dir;
  // A folder the commit creates before moving outputs into it (and removes again, if empty,
  // when the commit fails). Reserved like the outputs' final paths.
  std::optional<std::filesystem::path> output_dir;
  // A temporary path the worker may use; never created here, deleted with the partials.
  std::optional<std::filesystem::path> scratch;
  bool replaces_input = false;
  // The job the plan belongs to: the commit names what it sets aside after it, so that a
  // crash leftover of one job never stands in another's way.
  std::uint64_t job_id = 0;

  bool operator==(const OutputPlan&) const = default;
};

// Final paths (and `output_dir`s) of the engine's workers in flight.
using ReservedPaths = std::set<std::filesystem::path>;

// The wanted output exists and the policy says skip. The scheduler shows
// "Output already exists: {}" with the file name of `existing`.
struct OutputSkip {
  std::filesystem::path existing;
};

using PlanResult = std::variant<OutputPlan, OutputSkip, Error>;
using FreeOutputName = std::variant<std::filesystem::path, OutputSkip, Error>;

// True when `path` is the input: the same path, or an existing path naming the same file
// (device and inode). An output folder that reaches the input through a link or ".." thus
// never gets the input's place.
bool is_same_file(const std::filesystem::path& path, const std::filesystem::path& input);

PlanResult plan_outputs(const Job& job, const OutputSettings& settings, const OutputSpec& spec,
                        bool sidecar_wanted, const ReservedPaths& reserved);

// `companion`: the extension of a file that goes with the output under the same stem (the OCR
// text sidecar). Under `skip` and `rename` a name counts as taken when its companion's is, so
// the two move on to a numbered name together, or the job is skipped with the companion's path.
FreeOutputName find_free_output_name(const std::filesystem::path& input,
                                     const std::filesystem::path& wanted, ConflictPolicy policy,
                                     std::string_view extension, const ReservedPaths& reserved,
                                     std::optional<std::string_view> companion = std::nullopt);

// "{stem} ({n})", then "." and `extension` when there is one: how a name that is taken already
// is numbered ("report (2).pdf").
std::string numbered_name(std::string_view stem, unsigned n, std::optional<std::string_view> extension);

// ".{stem}.{job id}.vrm-partial.{ext}" beside the final path.
std::filesystem::path partial_output_path(const std::filesystem::path& final_path,
                                          std::uint64_t job_id, std::string_view extension);

// The final paths of all planned outputs, sidecars included, in plan order.
std::vector<std::filesystem::path> copy_output_paths(const std::vector<PlannedOutput>& outputs);

}  // namespace keslo
