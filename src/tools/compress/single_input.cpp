/*
 * Turns paths into request text, picks between a worker's message and a fallback, and hands a
 * finished job's usage events to analytics.
 */
#include "tools/compress/single_input.h"

#include "model/unicode.h"

namespace keslo {

Result<std::string> request_path_text(const std::filesystem::path& path) {
  // Checked on the native bytes, which are returned unchanged when they pass.
  if (!is_valid_utf8(path.native())) return error(std::string(kPathNotTextMessage));
  return path.native();
}

std::string worker_message_or(const WorkerExit& exit, std::string_view fallback) {
  if (exit.message && !exit.message->empty()) return *exit.message;
  return std::string(fallback);
}

void record_job_usage(Analytics* analytics, std::string_view tool, const Job& job, bool redaction_on) {
  if (analytics == nullptr) return;
  for (const auto& event : job_usage_events(tool, job, redaction_on)) analytics->record(event);
}

}  // namespace keslo
