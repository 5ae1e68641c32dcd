#pragma once
// Small questions about paths and file names that many modules ask, answered one way.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keslo {

// The path names a regular file, links followed.
bool is_regular_file_followed(const std::filesystem::path& path);
// Something is there whose metadata can be read, links followed (a dangling link is not).
bool entry_readable(const std::filesystem::path& path);
// Paths compared component by component: repeated separators and "." components do not matter;
// the file system is not asked.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A file name split at its last ".", unless that dot is the name's first character or the name
// is "." or "..": "a.b.pdf" is {"a.b", "pdf"}, "a." {"a", ""}, "report", ".report" and ".."
// are their own stems without an extension.
struct FileNameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;  // without its dot
};
FileNameParts split_file_name(std::string_view name);

// The path's file name without its extension (split_file_name).
std::string file_stem(const std::filesystem::path& path);

}  // namespace keslo
