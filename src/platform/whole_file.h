#pragma once
// Reading a file whole, and replacing one whole so that a reader sees the old bytes or the new
// ones and a power cut leaves one of the two: write a temporary sibling, flush it, rename it
// over the file, flush the folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/result.h"

namespace keslo {

// The file's bytes (links followed), or the system's error text alone.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to `temporary` (created mode 0600 without following a link there, or an old
// one truncated and made 0600), flushes it to disk and renames it over `path`; then flushes the
// folder. A failed write or flush is "{write_failed}: {system text}" and leaves `path` as it
// was (the temporary stays); a failed rename is "{rename_failed}: {system text}". The folder's
// flush comes after the rename is done, so its failure is not reported.
Status replace_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temporary,
                           std::string_view bytes, std::string_view write_failed, std::string_view rename_failed);

}  // namespace keslo
