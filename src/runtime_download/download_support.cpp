/*
 * File helpers that downloads build on: hashing, creating, flushing and removing files, and
 * writing received pieces under a size limit. A file is created with `create_truncated`, filled
 * through a `PieceWriter` on its descriptor, then passed to `flush_to_disk`. System failures are
 * reported through `system_text`, while `remove_tree` reports none.
 */
#include "runtime_download/download_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlock = 1024 * 1024;

Status retry_fsync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return error(system_text(errno));
  }
  return {};
}

}  // namespace

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::string> file_sha256(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return error(system_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A failed digest set-up leaves no dependable errno, so it is reported as lack of memory.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return error(system_text(ENOMEM));
  std::vector<unsigned char> buffer(kHashBlock, 0);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(system_text(errno));
    }
    if (n == 0) break;
    // A read may return less than a full block; only the `n` bytes just read are hashed.
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3a becomes "3a", and 32 digest bytes give 64 digits.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

Result<UniqueFd> create_truncated(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return error(system_text(errno));
  return fd;
}

Status flush_to_disk(int fd, const fs::path& folder) {
  if (Status s = retry_fsync(fd); !s) return s;
  // Flushing a file doesn't guarantee that its name in the folder is on the disk, so the folder is
  // flushed too.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return error(system_text(errno));
  return retry_fsync(dir.get());
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return;
  struct stat st {};
  // Reached only when the plain removal failed. Adding the owner's bits turns mode 0555 into 0755,
  // which lets entries be listed and deleted.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
    // Each folder is made writable when it is reached, before the walk opens it; links are
    // neither followed nor changed.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      struct stat entry {};
      if (::lstat(it->path().c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        ::chmod(it->path().c_str(), (entry.st_mode & 07777) | S_IRWXU);
      }
    }
  }
  fs::remove_all(path, ec);
  if (ec) fs::remove(path, ec);
}

Status PieceWriter::operator()(std::string_view piece) {
  // Checked once per piece, so a cancel takes effect when the next piece arrives.
  if (rules_.cancel != nullptr && rules_.cancel->load(std::memory_order_relaxed)) return error("Cancelled");
  // Subtracting can't wrap, because `received_` never passes the size. With size 100 and 90
  // received, 10 more bytes pass and 11 are refused.
  if (piece.size() > rules_.size - received_) return error(std::string(rules_.damaged));
  // A single write may take only part of the piece; the loop goes on with what is left.
  for (std::string_view left = piece; !left.empty();) {
    ssize_t n = ::write(fd_, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error("Can't save the download: " + system_text(errno));
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  received_ += piece.size();
  const std::uint64_t done = rules_.done_before + received_;
  // With a total of 1,000,000 the step is 5,000: after an event at 0, 5,000 bytes trigger none and
  // 5,001 do.
  if (rules_.last_event != nullptr && progress_due(done, *rules_.last_event, rules_.total)) {
    *rules_.last_event = done;
    if (rules_.progress) rules_.progress(done);
  }
  return {};
}

}  // namespace keslo
