/*
 * Keeps finished jobs in an append-only file of one JSON record per line, and reads them back into
 * a stored queue. Appending flushes each line to disk; a full save takes a mark first and later
 * passes it to drop_before, which removes what lies before it. Marks are life-long positions, and
 * a position less base_ is an offset in the present file. The descriptor opens on first need, and
 * mutex_ guards it together with base_ and end_.
 */
#include "model/queue_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "model/queue_file.h"
#include "model/strict_json.h"
#include "model/unicode.h"
#include "platform/whole_file.h"

namespace keslo {
namespace fs = std::filesystem;

namespace {

Error sys_error(std::string_view what) { return error(std::string(what) + ": " + std::strerror(errno)); }

constexpr std::string_view kAppendFailed = "Cannot write the queue journal";

// Writes all of `bytes` at the file's end.
bool write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes or be interrupted by a signal, so the loop carries on
  // with what is left.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_all_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before length bytes were read; a short remainder must not pass as
    // complete.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The size of the regular file there (links not followed); 0 for anything else.
std::uint64_t regular_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

fs::path journal_path_for(const fs::path& queue_path) {
  if (queue_path.empty()) return {};
  fs::path journal = queue_path;
  journal.replace_extension("journal");
  return journal;
}

std::vector<Job> read_journal_text(std::string_view text) {
  std::vector<Job> jobs;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!is_valid_utf8(line)) continue;
    auto job = job_from_json_text(line);
    if (job) jobs.push_back(std::move(job).value());
  }
  return jobs;  // what follows the last line end was cut short by a crash
}

std::vector<Job> read_journal(const fs::path& path) {
  if (path.empty() || regular_size(path) == 0) return {};
  auto text = read_whole_file(path);
  if (!text) return {};
  return read_journal_text(*text);
}

std::size_t apply_journal(Persisted& stored, const std::vector<Job>& lines) {
  std::unordered_map<std::uint64_t, std::size_t> place;
  // If the queue holds an id twice, try_emplace keeps the first place, and only that record is
  // replaced.
  for (std::size_t i = 0; i < stored.jobs.size(); ++i) place.try_emplace(stored.jobs[i].id, i);
  std::size_t used = 0;
  for (const Job& line : lines) {
    auto it = place.find(line.id);
    if (it == place.end()) continue;
    stored.jobs[it->second] = line;
    ++used;
  }
  return used;
}

Status keep_journal_aside(const fs::path& path) {
  if (path.empty() || regular_size(path) == 0) return {};
  return keep_aside_as_unreadable(path, "Cannot keep the queue journal");
}

QueueJournal::QueueJournal(fs::path path) : path_(std::move(path)) {
  // The size is taken without opening or creating the file, so has_lines and mark already count
  // lines left by an earlier run.
  if (!path_.empty()) end_ = regular_size(path_);
}

QueueJournal::~QueueJournal() { close_locked(); }

void QueueJournal::close_locked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The caller holds mutex_. Opening also sets end_ again from the file's real size, so callers must
// compare positions with end_ after this call.
Status QueueJournal::open_locked() {
  if (fd_ >= 0) return {};
  if (path_.empty()) return error("No queue journal");
  const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return sys_error(kAppendFailed);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return error(std::string(kAppendFailed) + ": not a regular file");
  }
  if ((st.st_mode & 0777) != 0600) (void)::fchmod(fd, 0600);  // the records hold the user's paths
  fd_ = fd;
  // Whatever is there is what our positions count from (a file another hand changed included).
  end_ = base_ + static_cast<std::uint64_t>(st.st_size);
  return {};
}

Status QueueJournal::append(const Job& job) {
  std::string line;
  if (Status built = append_job_text(line, job, JobKeys::declared); !built) return built;
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (Status opened = open_locked(); !opened) return opened;
  if (!write_all(fd_, line)) {
    // The message is built before ftruncate, which could change errno.
    Status failed = sys_error(kAppendFailed);
    // A line cut short would swallow the next one.
    if (::ftruncate(fd_, static_cast<off_t>(end_ - base_)) != 0) close_locked();
    return failed;
  }
  // Moved on before the flush: the line is in the file even if fsync then fails, and end_ must
  // match the file's size.
  end_ += line.size();
  if (::fsync(fd_) != 0) return sys_error(kAppendFailed);
  return {};
}

std::uint64_t QueueJournal::mark() const {
  std::lock_guard lock(mutex_);
  return end_;
}

bool QueueJournal::has_lines() const {
  std::lock_guard lock(mutex_);
  return end_ > base_;
}

Status QueueJournal::drop_before(std::uint64_t mark) {
  std::lock_guard lock(mutex_);
  // An earlier save already dropped everything up to this mark, or the file holds no lines; either
  // way it need not be opened.
  if (mark <= base_ || end_ == base_) return {};
  if (Status opened = open_locked(); !opened) return opened;
  if (mark >= end_) {
    if (::ftruncate(fd_, 0) != 0) return sys_error("Cannot empty the queue journal");
    (void)::fsync(fd_);
    // base_ moves up to end_ instead of both going back to 0, so marks handed out earlier still
    // compare correctly.
    base_ = end_;
    return {};
  }
  // Lines came after the save's text was built: they must outlive the ones it covers.
  std::string rest;
  // With base_ 0, mark 200 and end_ 300, this reads the 100 bytes from offset 200.
  if (!read_all_at(fd_, mark - base_, end_ - mark, rest)) return sys_error("Cannot read the queue journal");
  fs::path tmp = path_;
  tmp += ".tmp";
  Status replaced = replace_file_atomic(path_, tmp, rest, "Cannot write the queue journal",
                                        "Cannot replace the queue journal");
  if (!replaced) return replaced;
  // The descriptor still refers to the replaced file, where further lines would be lost.
  close_locked();  // the next append opens the new file
  // end_ stays as it is: in the example base_ becomes 200, and 300 - 200 is the new file's 100
  // bytes.
  base_ = mark;
  return {};
}

}  // namespace keslo
