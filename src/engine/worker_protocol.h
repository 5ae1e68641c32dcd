#pragma once
// What a worker process says and how its end becomes a job's outcome: the messages on its
// standard output, the job-log line forms, the exit codes every tool reads alike, and the
// shared mapping from a worker's end to an outcome. Pure: no processes, no locks.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/job.h"
#include "platform/process.h"

namespace keslo {

// The worker's exit codes, which its "done" line repeats. ok, missing_component and
// digitally_signed mean the same for every tool; map_worker_exit gives the others their shared
// meaning, and each tool's outcome table reads the codes it treats itself (the OCR tool's 1 to
// 10 are ocrmypdf's own). ExitCode in worker/vrm/protocol.py is the same table.
enum class WorkerCode : std::int32_t {
  ok = 0,
  bad_args = 1,
  invalid_input = 2,
  missing_component = 3,
  output_error = 4,
  file_access_error = 5,
  nothing_to_do = 6,  // compress: no savings; split: no bookmarks; extract: no text; OCR: has text
  child_process_error = 7,
  encrypted = 8,
  invalid_config = 9,
  pdfa_conversion_failed = 10,
  crashed = 15,
  digitally_signed = 20,
};

constexpr std::int32_t code_value(WorkerCode code) { return static_cast<std::int32_t>(code); }

// The messages a worker writes, one JSON object per line, typed by "t". A key whose value has
// another JSON type counts as missing and takes its default.
namespace worker_message {
struct Log {
  std::string level = "INFO";
  std::string msg;
};
struct Stage {
  std::string desc = "Working";
  std::optional<double> total;
  std::optional<std::string> unit;
};
struct Progress {
  double current = 0;
  std::optional<double> total;
};
struct Artifact {
  std::optional<std::string> path;
};
struct Mapping {
  std::optional<nlohmann::json> mapping;  // none: no "mapping" key; JSON null is kept as null
};
struct Done {
  std::int32_t code = code_value(WorkerCode::crashed);
  std::optional<std::string> msg;
  std::optional<nlohmann::json> extra;  // JSON null counts as missing
  std::string line;                     // the line as written, for readers that refuse duplicate keys
};
}  // namespace worker_message

using WorkerMessage = std::variant<worker_message::Log, worker_message::Stage, worker_message::Progress,
                                   worker_message::Artifact, worker_message::Mapping, worker_message::Done>;

// One standard-output line: not JSON (kept in the log as it is), JSON of no known shape
// (dropped unlogged), or a message.
struct StdoutLine {
  enum class Kind { plain_text, ignored, message };
  Kind kind = Kind::ignored;
  WorkerMessage message;
};
StdoutLine parse_stdout_line(std::string_view line);

// The "done" code rule: an integer is taken as its low 32 bits, signed; a float, a missing
// code or an integer of 2^63 or more gives 15.
std::int32_t done_code_from_value(const nlohmann::json* code);

// Job-log line forms. "──" is two U+2500.
std::string attempt_log_line(std::uint32_t attempt, const std::filesystem::path& input);
std::string output_log_line(const std::filesystem::path& output);
// "[LEVEL] line" for each line of the message (split at line feeds, a carriage return before a
// line feed dropped); an empty message gives no line.
std::vector<std::string> worker_log_lines(std::string_view level, std::string_view msg);
std::string stderr_log_line(std::string_view line);
std::string failed_log_line(std::string_view message);
// The job's message (not a log line) after a retryable failure.
std::string retrying_message(std::string_view failure);

// The last "done" line.
struct WorkerDone {
  std::int32_t code = code_value(WorkerCode::crashed);
  std::optional<std::string> msg;
};

// What the runner gathers from one worker while it runs; kept in the worker's in-flight record.
struct WorkerReport {
  static constexpr std::size_t kTailLines = 5;

  std::vector<std::filesystem::path> artifacts;  // "artifact" paths, in order
  std::deque<std::string> tail;                  // last error lines, oldest first
  std::optional<WorkerDone> done;
  std::optional<nlohmann::json> extra;
  std::string done_line;  // the last "done" line as the worker wrote it
  std::optional<nlohmann::json> mapping;

  void add_tail(std::string line);
};

// (low, high): the share of the job's progress that a stage covers.
using ProgressBand = std::function<std::pair<double, double>(std::string_view stage)>;

// Applies one message to the job and the report; log lines to append go to `log`.
void apply_worker_message(const WorkerMessage& message, const ProgressBand& band, Job& job,
                          WorkerReport& report, std::vector<std::string>& log);

// How a worker ended, handed to the tool's outcome hook.
struct WorkerExit {
  std::optional<std::int32_t> code;
  std::optional<int> signal;
  std::optional<std::string> message;
  std::optional<nlohmann::json> extra;
  std::vector<std::filesystem::path> artifacts;

  bool ended_with(WorkerCode c) const { return code == code_value(c); }
};
// `end`: how the process ended; none when waiting for it failed.
WorkerExit make_worker_exit(const WorkerReport& report, const ExitStatus& end);

// What the tool's outcome hook decides.
struct JobOutcome {
  struct Done {
    std::optional<std::string> message;
    std::optional<nlohmann::json> extra;
  };
  struct Skipped {
    std::string message;
    JobErrorKind kind = JobErrorKind::other;
    std::optional<nlohmann::json> extra;
  };
  struct Failed {
    std::string message;
    JobErrorKind kind = JobErrorKind::other;
    bool retryable = false;
  };
  struct MissingComponent {
    std::string message;
  };

  std::variant<Done, Skipped, Failed, MissingComponent> value;

  static JobOutcome done(std::optional<std::string> message, std::optional<nlohmann::json> extra) {
    return {Done{std::move(message), std::move(extra)}};
  }
  static JobOutcome skipped(std::string message, JobErrorKind kind, std::optional<nlohmann::json> extra) {
    return {Skipped{std::move(message), kind, std::move(extra)}};
  }
  static JobOutcome failed(std::string message, JobErrorKind kind, bool retryable) {
    return {Failed{std::move(message), kind, retryable}};
  }
  static JobOutcome missing_component(std::string message) { return {MissingComponent{std::move(message)}}; }

  bool is_done() const { return std::holds_alternative<Done>(value); }
  bool is_skipped() const { return std::holds_alternative<Skipped>(value); }
  bool is_failed() const { return std::holds_alternative<Failed>(value); }
  bool is_missing_component() const { return std::holds_alternative<MissingComponent>(value); }
};

// The mapping every tool uses for the codes it does not treat itself; `signed_text` is the
// tool's text for a digitally signed input.
JobOutcome map_worker_exit(const WorkerExit& exit, std::string_view signed_text);

}  // namespace keslo
