#include "model/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace keslo {
namespace {

Error sys_error(std::string_view what) { return error(std::string(what) + ": " + std::strerror(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

}  // namespace

Status save_json_atomic(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("json.tmp");

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return sys_error("Cannot write the queue file");
  // A .tmp left by an older version may have wider permissions; the rename keeps these.
  if (::fchmod(fd.get(), 0600) != 0) return sys_error("Cannot write the queue file");
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error("Cannot write the queue file");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return sys_error("Cannot write the queue file");
  if (::close(fd.release()) != 0) return sys_error("Cannot write the queue file");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return sys_error("Cannot replace the queue file");

  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());  // the rename itself is done; this only makes it durable
  return {};
}

std::uint64_t QueueFile::next_sequence() {
  std::lock_guard lock(sequence_mutex_);
  return ++issued_;
}

namespace {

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
  Fd fd(::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() >= 0) (void)::fchmod(fd.get(), 0600);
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
