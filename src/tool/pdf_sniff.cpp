/*
 * Sorts out PDFs in two independent steps: a check on the path text alone, which never touches the
 * disk, and a short look at the file's first bytes. The name check runs its cheap tests on the
 * last component before walking the whole path.
 */
#include "tool/pdf_sniff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "output/partial_name.h"
#include "platform/fs.h"

namespace keslo {

bool in_partial_folder(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (is_partial_name(part.native())) return true;
  }
  return false;
}

bool has_pdf_extension(std::string_view name) {
  const std::optional<std::string_view> extension = split_file_name(name).extension;
  if (!extension || extension->size() != 3) return false;
  const std::string_view ext = *extension;
  // Changes only A to Z, so the result doesn't depend on the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'p' && lower(ext[1]) == 'd' && lower(ext[2]) == 'f';
}

bool is_pdf_candidate(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == '.') return false;
  if (!has_pdf_extension(name)) return false;
  return !in_partial_folder(path);
}

bool looks_like_pdf(const std::filesystem::path& path, std::uint64_t* size) {
  // Set before the open, so a file that can't be opened reports 0.
  if (size) *size = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n;
  do {
    // A signal can interrupt the read before any data arrives; that is retried, not taken as a
    // failure.
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  // Filled in whatever the read gave, so a file that turns out not to be a PDF still reports its
  // length.
  if (size) {
    struct stat st;
    if (::fstat(fd, &st) == 0) *size = static_cast<std::uint64_t>(st.st_size);
  }
  ::close(fd);
  if (n < 5) return false;
  // Searches by length, so zero bytes ahead of the marker don't end the search as they would with
  // a string function.
  return ::memmem(buf, static_cast<size_t>(n), "%PDF-", 5) != nullptr;
}

}  // namespace keslo
