#include "redact/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "output/partial_name.h"
#include "platform/fs.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

// The plain system wording ("No such file or directory"), never the operation or the paths.
Error save_error(int err) {
  return error("Couldn't save the log: " + std::error_code(err, std::generic_category()).message());
}

}  // namespace

fs::path report_partial_path(const fs::path& path) {
  const std::string name = path.filename().native();
  return path.parent_path() / partial_name(std::string(split_file_name(name).stem) + ".pdf");
}

ReportPartial::ReportPartial(fs::path target, fs::path partial, int fd)
    : target_(std::move(target)), partial_(std::move(partial)), fd_(fd) {}

ReportPartial::ReportPartial(ReportPartial&& other) noexcept
    : target_(std::move(other.target_)),
      partial_(std::move(other.partial_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReportPartial::~ReportPartial() {
  if (fd_ >= 0) ::close(fd_);
  // A plain unlink: a folder that stands at the name is never removed. Its failure changes
  // nothing about the answer.
  if (!committed_) ::unlink(partial_.c_str());
}

Result<ReportPartial> ReportPartial::create(const fs::path& path) {
  fs::path partial = report_partial_path(path);
  // Whatever stands at the partial's name goes first (a link included, symbolic or hard, so
  // that no other file is ever truncated through it); the new file must then be ours alone.
  struct stat st {};
  if (::lstat(partial.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(partial.c_str());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    ::unlink(partial.c_str());
    return save_error(err);
  }
  return ReportPartial(path, std::move(partial), fd);
}

Status ReportPartial::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return save_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status ReportPartial::sync() {
  if (::fsync(fd_) != 0) return save_error(errno);
  return {};
}

Status ReportPartial::commit() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return save_error(errno);
  if (::rename(partial_.c_str(), target_.c_str()) != 0) return save_error(errno);
  committed_ = true;
  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status save_report_file(const fs::path& path, std::string_view bytes) {
  auto partial = ReportPartial::create(path);
  if (!partial) return error(partial.error());
  if (Status s = partial->write(bytes); !s) return s;
  if (Status s = partial->sync(); !s) return s;
  return partial->commit();
}

}  // namespace keslo
