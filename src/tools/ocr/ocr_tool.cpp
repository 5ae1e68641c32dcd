/*
 * Translates between a job and its worker: settings and plan become a JSON request, and the
 * worker's stage texts and exit code become a progress band and a job outcome. A job passes the
 * replace refusal first, gets its scratch path while it is planned, and its request is built from
 * that plan. Bands are looked up while the worker runs, and the outcome is mapped once it has
 * exited. The functions keep nothing between calls, though the scratch path depends on the
 * environment, process id and clock, and one outcome depends on a file on disk.
 */
#include "tools/ocr/ocr_tool.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "output/partial_name.h"
#include "platform/fs.h"
#include "redact/redact_services.h"
#include "tools/tool_support.h"

namespace keslo {

namespace fs = std::filesystem;

std::optional<std::string> ocr_replace_refusal(const OcrSettings& s, const OutputSettings& output) {
  if (s.redact.enabled && output.outputMode == OutputMode::replace) return std::string(kRedactedReplaceMessage);
  return std::nullopt;
}

// The process id, job id and time keep apart processes, jobs and repeated attempts. Process 321,
// job 7 and time 1234567890123 give "vrm-321-7-1234567890123.vrm-partial". This builds a name and
// creates nothing.
fs::path ocr_scratch_path(const fs::path& temp_dir, std::uint64_t pid, std::uint64_t job_id, std::uint64_t now_ns) {
  return temp_dir /
         partial_name("vrm-" + std::to_string(pid) + "-" + std::to_string(job_id) + "-" + std::to_string(now_ns));
}

fs::path ocr_scratch_path(std::uint64_t job_id) {
  fs::path dir;
  // An empty TMPDIR counts as unset, since joining a name to an empty path would give one relative
  // to the working directory.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    dir = tmp;
  } else {
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, and "/tmp" then stands in.
    dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before the epoch gives a negative count, which the cast would turn into a huge
  // number; it becomes 0.
  return ocr_scratch_path(dir, static_cast<std::uint64_t>(::getpid()), job_id,
                          ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

Result<nlohmann::json> ocr_request(const Job& job, const OutputPlan& plan, const OcrSettings& s) {
  // Both reads of plan.outputs.front() rely on this check, as front() on an empty vector is
  // undefined. The first path that can't be written as text ends the call with its error.
  if (plan.outputs.empty()) return error("no output planned");
  auto input = request_path_text(job.input);
  if (!input) return Error{input.error()};
  // The worker is told the partial path, not the final one.
  auto output = request_path_text(plan.outputs.front().partial);
  if (!output) return Error{output.error()};

  nlohmann::json options = nlohmann::json::object();
  options["language"] = s.languages;
  options["mode"] = std::string(name_of(s.mode));
  options["output_type"] = s.outputType;
  options["optimize"] = s.optimize;
  options["jobs"] = s.jobsPerFile;
  options["rotate_pages"] = s.rotatePages;
  options["rasterizer"] = "pypdfium";
  options["pdfa_backend"] = "internal";
  // Deskew is dropped in redo mode even when the setting is on. The key is then absent, not false,
  // and the same goes for the signature option below.
  if (s.deskew && s.mode != OcrMode::redo) options["deskew"] = true;
  if (s.invalidateSignatures) options["invalidate_digital_signatures"] = true;
  // The key is sent just when the plan holds a sidecar, and the first one found is used.
  for (const auto& o : plan.outputs) {
    if (!o.is_sidecar) continue;
    auto sidecar = request_path_text(o.partial);
    if (!sidecar) return Error{sidecar.error()};
    options["sidecar"] = *sidecar;
    break;
  }

  nlohmann::json request = nlohmann::json::object();
  request["input"] = *input;
  request["output"] = *output;
  request["options"] = std::move(options);
  if (plan.scratch) {
    auto scratch = request_path_text(*plan.scratch);
    if (!scratch) return Error{scratch.error()};
    request["scratch"] = *scratch;
  } else {
    request["scratch"] = nullptr;
  }
  // Sent with redaction off too; its "enabled" member tells the worker which it is.
  request["redact"] = redact_worker_options(s.redact);
  request["tool"] = std::string(kOcrToolId);
  return request;
}

namespace {

// Matches the whole text, case included. In a two-pass job the rows join up: a first pass fills 0
// to 0.4, finding and redacting 0.4 to 0.55, a final pass 0.55 to 0.97, and checking the rest up
// to 0.99. Changing a bound here means changing the factors in ocr_stage_band() too.
std::pair<double, double> ocr_table_band(std::string_view s) {
  struct Row {
    std::string_view stage;
    double low, high;
  };
  static constexpr Row kRows[] = {
      {"Scanning contents", 0, 0.08},
      {"OCR", 0.08, 0.85},
      {"hOCR", 0.08, 0.85},
      {"Image processing", 0.08, 0.85},
      {"Grafting hOCR to PDF", 0.85, 0.9},
      {"Finding", 0.4, 0.43},
      {"Finding upright", 0.43, 0.48},
      {"Finding names", 0.48, 0.51},
      {"Waiting to find names", 0.48, 0.51},
      {"Redacting", 0.51, 0.55},
      {"Checking", 0.97, 0.99},
  };
  for (const auto& row : kRows) {
    if (row.stage == s) return {row.low, row.high};
  }
  // Unknown texts, the empty one included, land near the end.
  return {0.9, 0.99};
}

}  // namespace

std::pair<double, double> ocr_stage_band(std::string_view stage) {
  // Stage texts come from the worker, so the prefixes are peeled in a loop rather than by
  // recursion; the mappings are then applied innermost first, as the recursive rule says.
  constexpr std::string_view kFirst = "First pass: ";
  constexpr std::string_view kFinal = "Final pass: ";
  std::vector<bool> first_pass;  // one entry per prefix, outermost first
  while (true) {
    if (stage.starts_with(kFirst)) {
      first_pass.push_back(true);
      stage.remove_prefix(kFirst.size());
    } else if (stage.starts_with(kFinal)) {
      first_pass.push_back(false);
      stage.remove_prefix(kFinal.size());
    } else {
      break;
    }
  }
  auto [low, high] = ocr_table_band(stage);
  // Kept as a subtraction: the double result is 0.41999999999999993, slightly below 0.42, and a
  // test compares it exactly.
  constexpr double kFinalShare = 0.97 - 0.55;
  // The last prefix peeled is the innermost, hence the reverse walk. "Final pass: First pass: OCR"
  // starts at 0.08 to 0.85, shrinks to 0.032 to 0.34, then becomes about 0.5634 to 0.6928.
  for (auto it = first_pass.rbegin(); it != first_pass.rend(); ++it) {
    if (*it) {
      low = 0.4 * low;
      high = 0.4 * high;
    } else {
      low = 0.55 + kFinalShare * low;
      high = 0.55 + kFinalShare * high;
    }
  }
  return {low, high};
}

std::optional<std::string> ocr_summary(const std::optional<nlohmann::json>& extra,
                                       std::optional<std::string_view> note) {
  std::vector<std::string> parts;
  const nlohmann::json* extras = extra ? &*extra : nullptr;
  if (auto redaction = redaction_summary(extras)) parts.push_back(std::move(*redaction));
  // A missing, zero, negative, fractional or textual count adds no part. With no parts at all the
  // job has no message.
  if (auto unread = json_unsigned_member(extras, "unreadPages"); unread && *unread > 0)
    parts.push_back(std::to_string(*unread) +
                    " page(s) have no readable text — check them for personal information");
  if (note) parts.emplace_back(*note);
  return join_message_parts(parts);
}

JobOutcome ocr_outcome(const WorkerExit& exit, const std::vector<PlannedOutput>& outputs) {
  if (!exit.code) return map_worker_exit(exit, "");  // a signal, or no status at all
  const std::int32_t code = *exit.code;
  // Codes without a case of their own reach the default, which puts the raw number in the message:
  // 15 gives "OCR failed (exit 15)".
  switch (static_cast<WorkerCode>(code)) {
    case WorkerCode::ok:
      return JobOutcome::done(ocr_summary(exit.extra, std::nullopt), exit.extra);
    case WorkerCode::bad_args:
    case WorkerCode::invalid_config:
      return JobOutcome::failed("Invalid OCR settings: " + worker_message_or(exit, "bad arguments"),
                                JobErrorKind::other, false);
    case WorkerCode::invalid_input:
      return JobOutcome::failed(worker_message_or(exit, "Invalid or unsupported PDF"), JobErrorKind::invalid_input,
                                false);
    case WorkerCode::missing_component:
      return JobOutcome::missing_component(worker_message_or(exit, "A required OCR component is missing"));
    case WorkerCode::output_error:
      return JobOutcome::failed(worker_message_or(exit, "Output PDF failed validation"), JobErrorKind::output_error,
                                true);
    case WorkerCode::file_access_error:
      return JobOutcome::failed(worker_message_or(exit, "File access error"), JobErrorKind::output_error, true);
    case WorkerCode::nothing_to_do:
      // Fixed text: the worker's own message and extras are dropped here, as they are for
      // encrypted and signed files.
      return JobOutcome::skipped("Already has text (choose Skip/Redo/Force mode to process it)",
                                 JobErrorKind::already_has_text, std::nullopt);
    case WorkerCode::encrypted:
      return JobOutcome::failed("Encrypted or password-protected PDF", JobErrorKind::encrypted, false);
    case WorkerCode::pdfa_conversion_failed: {
      // The exit code alone can't tell success from failure here. A regular file at the main
      // partial path means a plain PDF was written, so the job is done with a note; a folder
      // there, or nothing, means it failed.
      if (!outputs.empty() && is_regular_file_followed(outputs.front().partial))
        return JobOutcome::done(ocr_summary(exit.extra, "Saved as regular PDF (PDF/A conversion failed)"), exit.extra);
      return JobOutcome::failed("Can't be made into valid PDF/A — choose Auto or Plain PDF format", JobErrorKind::other,
                                false);
    }
    case WorkerCode::digitally_signed:
      return JobOutcome::skipped(
          "Digitally signed — turn on “Process signed PDFs” to OCR it (breaks the signature)",
          JobErrorKind::digitally_signed, std::nullopt);
    default:
      return JobOutcome::failed(worker_message_or(exit, "OCR failed") + " (exit " + std::to_string(code) + ")",
                                JobErrorKind::other, true);
  }
}

}  // namespace keslo
