#pragma once
// The job record every engine keeps, one per input file (or per merge group), and its three
// enumerations. Member names are the JSON keys. The queue file, snapshots and events all carry
// the same 25 keys in declaration order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/result.h"
#include "model/strict_json.h"

namespace keslo {

enum class JobStatus : std::uint8_t { queued, running, paused, done, skipped, failed, cancelled };

enum class JobErrorKind : std::uint8_t {
  encrypted,
  invalid_input,
  missing_input,
  already_has_text,
  no_text,
  no_savings,
  no_bookmarks,
  digitally_signed,
  output_exists,
  output_error,
  missing_dependency,
  timeout,
  crashed,
  other,
};

enum class EngineState : std::uint8_t { idle, running, paused };

// Names as stored and sent ("queued", "invalid_input", "paused", ...).
std::string_view name_of(JobStatus status);
std::string_view name_of(JobErrorKind kind);
std::string_view name_of(EngineState state);

// Exact, case-sensitive; the error names the value and lists the accepted names.
Result<JobStatus> job_status_from_value(const nlohmann::json& value);
Result<JobErrorKind> job_error_kind_from_value(const nlohmann::json& value);
Result<EngineState> engine_state_from_value(const nlohmann::json& value);
Result<EngineState> engine_state_from_strict(const strict::Value& value);
// A JSON array of status names (clear_jobs); one bad element refuses the whole list.
Result<std::vector<JobStatus>> parse_status_list(const nlohmann::json& value);

// done, skipped, failed, cancelled ("final" statuses): retry and a group's change act on them.
inline bool is_finished(JobStatus s) { return s > JobStatus::paused; }
// running, paused: such jobs cannot be removed.
inline bool is_active(JobStatus s) { return s == JobStatus::running || s == JobStatus::paused; }

struct Job {
  std::uint64_t id = 0;
  std::filesystem::path input;
  std::vector<std::filesystem::path> inputs;          // a merge group's files; empty for a file job
  std::optional<std::string> name;                    // a merge group's name
  std::optional<std::filesystem::path> groupDir;
  std::optional<std::filesystem::path> target;
  std::filesystem::path baseDir;
  std::uint64_t sizeBytes = 0;
  JobStatus status = JobStatus::queued;
  std::optional<std::string> stage;
  double stageCurrent = 0;                            // always finite: use set_finite
  std::optional<double> stageTotal;
  std::optional<std::uint32_t> pages;
  double progress = 0;                                // always finite: use set_finite
  std::optional<std::filesystem::path> output;
  std::vector<std::filesystem::path> outputs;
  std::optional<std::uint64_t> outputSize;
  std::optional<nlohmann::json> extra;                // any JSON value; JSON null reads as absent
  std::optional<std::string> message;
  std::optional<JobErrorKind> errorKind;
  std::uint32_t attempts = 0;
  std::uint32_t warnings = 0;
  std::optional<std::uint64_t> startedAt;             // ms since 1970-01-01 UTC
  std::optional<std::uint64_t> finishedAt;
  std::uint64_t activeMs = 0;

  // The job's input files: `inputs` when not empty, else `input` alone.
  std::vector<std::filesystem::path> input_files() const;

  bool operator==(const Job&) const = default;
};

// `progress` and `stageCurrent` are required floats in the queue file, and a non-finite value
// would be written as null and make the next start refuse the whole file. Values from worker
// lines go through here: a non-finite value is ignored and the field keeps what it had.
inline void set_finite(double& field, double value) {
  if (value == value && value - value == 0) field = value;  // not NaN, not infinite
}

// A worker float truncated to u32 (page counts), saturating instead of overflowing.
std::uint32_t saturate_u32(double value);

// Each start of a worker: running, stage "Starting", startedAt now, one attempt more; results of
// the last attempt cleared.
// The traces of a run: stage, stage total, start and finish times cleared; stage count,
// progress, active time and warnings set to 0.
void clear_run_traces(Job& job);
void begin_attempt(Job& job, std::uint64_t now_ms);
// retry_jobs: back to queued with every result cleared and attempts 0; the input side and
// `pages` kept.
void reset_for_retry(Job& job);

// The text form: all 25 keys in order, null for absent. Fails only for a path that is not
// valid UTF-8 (kInvalidUtf8PathError).
Result<ordered_json> job_to_json(const Job& job);
// The same keys and values as a sorted value (snapshots, events).
Result<nlohmann::json> job_to_value(const Job& job);
// Appends the compact text of one job, byte for byte dump_compact of job_to_json (declared) or
// job_to_value (sorted), without building the value. Fails like them; nothing is appended then.
enum class JobKeys { declared, sorted };
Status append_job_text(std::string& out, const Job& job, JobKeys keys);
// The strict reader of stored jobs (object or the 25-value array form).
Result<Job> job_from_strict(const strict::Value& value);
// Convenience: job_from_strict(strict::parse(text)).
Result<Job> job_from_json_text(std::string_view text);

}  // namespace keslo
