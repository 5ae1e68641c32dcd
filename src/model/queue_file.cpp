#include "model/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/test_overrides.h"
#include "platform/whole_file.h"

namespace keslo {

Status save_json_atomic(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("json.tmp");
  return replace_file_atomic(path, tmp, text, "Cannot write the queue file", "Cannot replace the queue file");
}

std::uint64_t QueueFile::next_sequence() {
  std::lock_guard lock(sequence_mutex_);
  marks_[++issued_] = journal_.mark();
  return issued_;
}

namespace {

Error sys_error(std::string_view what) { return error(std::string(what) + ": " + std::strerror(errno)); }

// Crash tests need a moment after a job finished and before the next save: while the file that
// VRM_TEST_HOLD_QUEUE_SAVES names exists, a test build writes no queue file.
bool saves_held() {
  static const std::optional<std::string> hold = test_override("VRM_TEST_HOLD_QUEUE_SAVES");
  if (!hold || hold->empty()) return false;
  struct stat st {};
  return ::lstat(hold->c_str(), &st) == 0;
}

}  // namespace

Status keep_aside_as_unreadable(const std::filesystem::path& path, std::string_view failed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return sys_error(failed);
  }
  if (!S_ISREG(st.st_mode)) return {};
  std::filesystem::path kept = path;
  kept += ".unreadable";
  if (::rename(path.c_str(), kept.c_str()) != 0) return sys_error(failed);
  const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  return {};
}

void QueueFile::keep_unreadable_before_first_save() {
  std::lock_guard lock(save_mutex_);
  keep_unreadable_ = true;
}

Status QueueFile::save(std::uint64_t sequence, std::string_view text) {
  if (saves_held()) return error("Queue saves are held");
  std::lock_guard lock(save_mutex_);
  std::optional<std::uint64_t> mark;
  {
    std::lock_guard marks(sequence_mutex_);
    if (auto it = marks_.find(sequence); it != marks_.end()) mark = it->second;
    marks_.erase(marks_.begin(), marks_.upper_bound(sequence));  // this one and every older one
  }
  if (sequence <= written_) return {};
  if (keep_unreadable_) {
    Status kept = keep_aside_as_unreadable(path_, "Cannot keep the unreadable queue file");
    if (!kept) {
      written_ = sequence;
      return kept;
    }
    keep_unreadable_ = false;
  }
  Status s = save_json_atomic(path_, text);
  // Even a failed save marks the number used: an older text must not follow it.
  written_ = sequence;
  // The file now holds every finished job the journal had when the text was built. A journal
  // that cannot be shortened only costs a second reading of the same records.
  if (s && mark) (void)journal_.drop_before(*mark);
  return s;
}

}  // namespace keslo
