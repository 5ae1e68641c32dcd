#include "model/queue_file.h"

#include "platform/whole_file.h"

namespace keslo {

Status save_json_atomic(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("json.tmp");
  return replace_file_atomic(path, tmp, text, "Cannot write the queue file", "Cannot replace the queue file");
}

std::uint64_t QueueFile::next_sequence() {
  std::lock_guard lock(sequence_mutex_);
  return ++issued_;
}

Status QueueFile::save(std::uint64_t sequence, std::string_view text) {
  std::lock_guard lock(save_mutex_);
  if (sequence <= written_) return {};
  Status s = save_json_atomic(path_, text);
  // Even a failed save marks the number used: an older text must not follow it.
  written_ = sequence;
  return s;
}

}  // namespace keslo
