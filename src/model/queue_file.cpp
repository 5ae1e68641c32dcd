#include "model/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

namespace {

Error sys_error(std::string_view what) { return error(std::string(what) + ": " + std::strerror(errno)); }

// Renames the file to "….unreadable" when it is a regular file; a missing one needs nothing.
Status set_aside_unreadable(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return sys_error("Cannot keep the unreadable queue file");
  }
  if (!S_ISREG(st.st_mode)) return {};
  std::filesystem::path kept = path;
  kept += ".unreadable";
  if (::rename(path.c_str(), kept.c_str()) != 0) return sys_error("Cannot keep the unreadable queue file");
  const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  return {};
}

}  // namespace

void QueueFile::keep_unreadable_before_first_save() {
  std::lock_guard lock(save_mutex_);
  keep_unreadable_ = true;
}

Status QueueFile::save(std::uint64_t sequence, std::string_view text) {
  std::lock_guard lock(save_mutex_);
  if (sequence <= written_) return {};
  if (keep_unreadable_) {
    Status kept = set_aside_unreadable(path_);
    if (!kept) {
      written_ = sequence;
      return kept;
    }
    keep_unreadable_ = false;
  }
  Status s = save_json_atomic(path_, text);
  // Even a failed save marks the number used: an older text must not follow it.
  written_ = sequence;
  return s;
}

}  // namespace keslo
