/*
 * Turns a worker's output into a job outcome in four steps. parse_stdout_line makes a typed
 * message of one line, and apply_worker_message folds it into the Job and the WorkerReport. Once
 * the process has ended, make_worker_exit joins the report with the exit status, and
 * map_worker_exit chooses the outcome and its wording. The order matters, since the exit is built
 * from what earlier messages left in the report. Nothing here locks, so the caller must keep two
 * threads from working on one job or report at once.
 */
#include "engine/worker_protocol.h"

#include <algorithm>
#include <cmath>

namespace keslo {
namespace {

using nlohmann::json;

// The pointer refers into `obj`, so it must not outlive that value or a change to it. A JSON null
// under the key still gives a pointer; only an absent key gives nullptr.
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<double> number_member(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

// False for a missing value and for NaN, but true for infinity, which is why the stage total is
// also tested with isfinite.
bool positive(const std::optional<double>& v) { return v && *v > 0; }

// The larger of the two; a value that is not a number gives way to the other.
void raise_progress(Job& job, double candidate) { set_finite(job.progress, std::fmax(job.progress, candidate)); }

}  // namespace

std::int32_t done_code_from_value(const json* code) {
  if (!code) return code_value(WorkerCode::crashed);
  // This test has to come before is_number_integer, which is true for unsigned values as well.
  if (code->is_number_unsigned()) {
    auto u = code->get<std::uint64_t>();
    if (u >= (std::uint64_t{1} << 63)) return code_value(WorkerCode::crashed);
    // Keeping the low 32 bits turns 4294967298 (2^32 + 2) into 2, which then reads as
    // invalid_input.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
  }
  if (code->is_number_integer()) {
    auto i = code->get<std::int64_t>();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
  }
  return code_value(WorkerCode::crashed);
}

StdoutLine parse_stdout_line(std::string_view line) {
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Only text that fails to parse counts as plain text. A line holding just `42` is valid JSON, so
  // it falls to the object test below and is dropped.
  if (value.is_discarded()) return {StdoutLine::Kind::plain_text, {}};
  StdoutLine ignored{StdoutLine::Kind::ignored, {}};
  if (!value.is_object()) return ignored;
  auto type = string_member(value, "t");
  if (!type) return ignored;

  auto message = [](WorkerMessage m) { return StdoutLine{StdoutLine::Kind::message, std::move(m)}; };
  if (*type == "log") {
    worker_message::Log m;
    if (auto level = string_member(value, "level")) m.level = std::move(*level);
    if (auto msg = string_member(value, "msg")) m.msg = std::move(*msg);
    return message(std::move(m));
  }
  if (*type == "stage") {
    worker_message::Stage m;
    if (auto desc = string_member(value, "desc")) m.desc = std::move(*desc);
    m.total = number_member(value, "total");
    m.unit = string_member(value, "unit");
    return message(std::move(m));
  }
  if (*type == "progress") {
    worker_message::Progress m;
    // A missing count becomes 0. That resets the stage's counter, but the job's overall progress
    // cannot fall, because raise_progress keeps the larger value.
    m.current = number_member(value, "current").value_or(0);
    m.total = number_member(value, "total");
    return message(std::move(m));
  }
  if (*type == "artifact") return message(worker_message::Artifact{string_member(value, "path")});
  if (*type == "mapping") {
    worker_message::Mapping m;
    if (const json* v = member(value, "mapping")) m.mapping = *v;
    return message(std::move(m));
  }
  if (*type == "done") {
    worker_message::Done m;
    m.code = done_code_from_value(member(value, "code"));
    m.msg = string_member(value, "msg");
    if (const json* extra = member(value, "extra"); extra && !extra->is_null()) m.extra = *extra;
    m.line = std::string(line);
    return message(std::move(m));
  }
  return ignored;
}

std::string attempt_log_line(std::uint32_t attempt, const std::filesystem::path& input) {
  return "── attempt " + std::to_string(attempt) + ": " + input.string();
}

std::string output_log_line(const std::filesystem::path& output) { return "── output: " + output.string(); }

std::vector<std::string> worker_log_lines(std::string_view level, std::string_view msg) {
  std::vector<std::string> lines;
  std::string prefix = "[" + std::string(level) + "] ";
  // With level INFO, "a\r\n\nb\n" gives "[INFO] a", "[INFO] " and "[INFO] b": an empty line in the
  // middle is kept, while the final line feed adds no further line.
  while (!msg.empty()) {
    auto lf = msg.find('\n');
    std::string_view line = msg.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(prefix + std::string(line));
    if (lf == std::string_view::npos) break;
    msg.remove_prefix(lf + 1);
  }
  return lines;
}

std::string stderr_log_line(std::string_view line) { return "[stderr] " + std::string(line); }
std::string failed_log_line(std::string_view message) { return "[FAILED] " + std::string(message); }
std::string retrying_message(std::string_view failure) { return "Retrying after: " + std::string(failure); }

void WorkerReport::add_tail(std::string line) {
  // Dropping the oldest entry first keeps the tail at kTailLines at most. The equality test relies
  // on the tail growing by one entry at a time, through this method.
  if (tail.size() == kTailLines) tail.pop_front();
  tail.push_back(std::move(line));
}

void apply_worker_message(const WorkerMessage& message, const ProgressBand& band, Job& job,
                          WorkerReport& report, std::vector<std::string>& log) {
  using namespace worker_message;
  if (auto* m = std::get_if<Log>(&message)) {
    if (m->level == "WARNING") ++job.warnings;
    // The whole message goes into the tail as one entry, even if it spans several lines, because
    // make_worker_exit may use the last entry as the failure text.
    if (m->level == "ERROR" || m->level == "CRITICAL") report.add_tail(m->msg);
    for (auto& line : worker_log_lines(m->level, m->msg)) log.push_back(std::move(line));
  } else if (auto* m = std::get_if<Stage>(&message)) {
    auto [low, high] = band(m->desc);
    (void)high;
    if (m->unit == "page" && m->total && *m->total >= 1) {
      job.pages = std::max(job.pages.value_or(0), saturate_u32(*m->total));
    }
    // Entering a stage lifts progress to the start of its band; a job already further along stays
    // where it is.
    raise_progress(job, low);
    job.stage = m->desc;
    job.stageTotal = positive(m->total) && std::isfinite(*m->total) ? m->total : std::nullopt;
    job.stageCurrent = 0;
  } else if (auto* m = std::get_if<Progress>(&message)) {
    set_finite(job.stageCurrent, m->current);
    // The band is looked up by stage name, so progress reported before any stage changes only
    // stageCurrent.
    if (job.stage && (positive(m->total) || job.stageTotal)) {
      // The message's own total wins over the one announced with the stage.
      double total = positive(m->total) ? *m->total : *job.stageTotal;
      double f = m->current / total;
      if (!std::isnan(f)) {
        // A count beyond the total is held at the end of the band. With a band of 0.2 to 0.6, 5 of
        // 10 gives 0.2 + 0.4 * 0.5 = 0.4, and 12 of 10 gives 0.6.
        f = std::clamp(f, 0.0, 1.0);
        auto [low, high] = band(*job.stage);
        raise_progress(job, low + (high - low) * f);
      }
    }
  } else if (auto* m = std::get_if<Artifact>(&message)) {
    if (m->path) report.artifacts.emplace_back(*m->path);
  } else if (auto* m = std::get_if<Mapping>(&message)) {
    report.mapping = m->mapping;
  } else if (auto* m = std::get_if<Done>(&message)) {
    // A later "done" replaces the earlier one completely: if it carries no extra, the extra of the
    // first is cleared too.
    report.done = WorkerDone{m->code, m->msg};
    report.extra = m->extra;
    report.done_line = m->line;
  }
}

WorkerExit make_worker_exit(const WorkerReport& report, const ExitStatus& end) {
  WorkerExit exit;
  // The code the worker reported takes precedence over the one the process ended with. With
  // neither, the code stays empty and map_worker_exit treats the end as a crash.
  if (report.done) {
    exit.code = report.done->code;
  } else if (end.code) {
    exit.code = *end.code;
  }
  exit.signal = end.signal;
  if (report.done && report.done->msg && !report.done->msg->empty()) {
    exit.message = report.done->msg;
  } else if (!report.tail.empty()) {
    exit.message = report.tail.back();
  }
  exit.extra = report.extra;
  exit.artifacts = report.artifacts;
  return exit;
}

JobOutcome map_worker_exit(const WorkerExit& exit, std::string_view signed_text) {
  std::optional<std::string> worker_message;
  if (exit.message && !exit.message->empty()) worker_message = exit.message;
  auto or_else = [&](const char* fallback) { return worker_message.value_or(fallback); };

  if (!exit.code) {
    if (exit.signal) {
      return JobOutcome::failed(
          "Worker crashed (signal " + std::to_string(*exit.signal) + ") — possibly out of memory",
          JobErrorKind::crashed, true);
    }
    return JobOutcome::failed("Worker exited unexpectedly", JobErrorKind::crashed, true);
  }
  // The enum has a fixed underlying type, so casting a code it does not list is well defined and
  // reaches the default case. Listed codes without a case go there too: 5 with no message gives
  // "Failed (exit 5)".
  switch (static_cast<WorkerCode>(*exit.code)) {
    case WorkerCode::ok:
      return JobOutcome::done(std::nullopt, exit.extra);
    case WorkerCode::invalid_input:
      return JobOutcome::failed(or_else("Invalid or unsupported PDF"), JobErrorKind::invalid_input, false);
    case WorkerCode::missing_component:
      return JobOutcome::missing_component(or_else("A required component of the app is missing"));
    case WorkerCode::output_error:
      return JobOutcome::failed(or_else("Could not write the output"), JobErrorKind::output_error, true);
    // Uses a fixed text even when the worker sent a message, unlike the neighbouring failures.
    case WorkerCode::encrypted:
      return JobOutcome::failed("Encrypted or password-protected PDF", JobErrorKind::encrypted, false);
    case WorkerCode::crashed:
      return JobOutcome::failed(or_else("The worker crashed"), JobErrorKind::crashed, true);
    case WorkerCode::digitally_signed:
      return JobOutcome::skipped(std::string(signed_text), JobErrorKind::digitally_signed, exit.extra);
    default:
      return JobOutcome::failed(or_else("Failed") + " (exit " + std::to_string(*exit.code) + ")",
                                JobErrorKind::other, true);
  }
}

}  // namespace keslo
