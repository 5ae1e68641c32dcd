/*
 * Reads and replaces files with plain POSIX calls, retrying reads and writes that a signal
 * interrupts. Fd owns each descriptor, so an early return closes it. A replacement passes through
 * write, fsync, close and rename in that order, and the target's name is touched only by the
 * rename.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace keslo {
namespace {

// Call it straight after the failed call, before another one can change errno.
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
  // Gives up ownership so the caller can check the result of close; the destructor then does not
  // close the same number twice.
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return error(std::strerror(errno));
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(std::strerror(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Status replace_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temporary,
                           std::string_view bytes, std::string_view write_failed, std::string_view rename_failed) {
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return sys_error(write_failed);
  // A temporary left by an older version may have wider permissions; the rename keeps these.
  if (::fchmod(fd.get(), 0600) != 0) return sys_error(write_failed);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error(write_failed);
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a power cut could leave the new name on incomplete data.
  if (::fsync(fd.get()) != 0) return sys_error(write_failed);
  if (::close(fd.release()) != 0) return sys_error(write_failed);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return sys_error(rename_failed);

  std::filesystem::path dir = path.parent_path();
  // A bare name such as "a.json" has no parent path; its folder is the current one.
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());  // the rename itself is done; this only makes it durable
  return {};
}

}  // namespace keslo
