/*
 * Prepares the text that goes into worker requests and job messages.
 */
#include "tools/tool_support.h"

#include "model/unicode.h"

namespace keslo {

Result<std::string> request_path_text(const std::filesystem::path& path) {
  // Linux file names may hold arbitrary bytes, whereas JSON text must be UTF-8.
  if (!is_valid_utf8(path.native())) return error(std::string(kPathNotTextMessage));
  return path.native();
}

std::string worker_message_or(const WorkerExit& exit, std::string_view fallback) {
  if (exit.message && !exit.message->empty()) return *exit.message;
  return std::string(fallback);
}

std::optional<std::string> join_message_parts(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  std::string message = parts.front();
  // The first part is already in place, so A and B give "A · B" with no separator at either end.
  for (std::size_t i = 1; i < parts.size(); ++i) message += std::string(kMessagePartSeparator) + parts[i];
  return message;
}

}  // namespace keslo
