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

// Exit codes with one meaning for every tool; the rest are mapped per tool.
inline constexpr std::int32_t kExitSuccess = 0;
inline constexpr std::int32_t kExitInvalidInput = 2;
inline constexpr std::int32_t kExitMissingComponent = 3;
inline constexpr std::int32_t kExitOutputError = 4;
inline constexpr std::int32_t kExitEncrypted = 8;
inline constexpr std::int32_t kExitCrashed = 15;
inline constexpr std::int32_t kExitDigitallySigned = 20;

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
  std::int32_t code = kExitCrashed;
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
  std::int32_t code = kExitCrashed;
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
