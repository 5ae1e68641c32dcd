#pragma once
// Unpacks a zstd-compressed tar archive into a folder, for the OCR engine and for update
// packages. libarchive reads the zstd stream and the tar headers (ustar, pax, GNU long names);
// writing follows our own rules:
// - every entry lands beneath the folder: a leading "/" and "." components are dropped; an
//   entry with a ".." component is skipped and the unpack goes on;
// - an entry that would reach outside through a link unpacked before it fails the unpack, before
//   anything of it is written, so no mode or time is ever applied outside;
// - missing parent folders are made one at a time, each only after the one above it was found
//   to be a real folder inside;
// - a file replaces what stands at its name and is never written through a link there;
// - the stored mode is applied in full (set-user-id, set-group-id and sticky included, no umask),
//   and so is the stored modification time; owners and extended attributes are not;
// - symbolic links keep their stored target; a hard link must name an entry inside;
// - folders get their mode and time after everything else, deepest first;
// - devices and pipes are skipped.

#include <filesystem>
#include <string>
#include <string_view>

namespace keslo {

struct ExtractResult {
  enum class Kind { ok, cannot_set_up, failed };
  Kind kind = Kind::ok;
  std::string reason;  // failed only: libarchive's words or ours, without the caller's wording

  bool ok() const { return kind == Kind::ok; }
};

// `destination` must be an existing folder. The archive is read from `fd` (its current
// position on) in blocks of the size zstd recommends for streams; the descriptor stays open.
ExtractResult extract_tar_zst(const std::filesystem::path& destination, int fd);
// The same over an archive held in memory.
ExtractResult extract_tar_zst(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace keslo
