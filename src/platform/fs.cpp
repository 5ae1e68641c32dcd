/*
 * Answers path questions: the two `stat` checks ask the file system, while comparing and splitting
 * use only the text.
 */
#include "platform/fs.h"

#include <sys/stat.h>

namespace keslo {

namespace fs = std::filesystem;

bool is_regular_file_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool entry_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

FileNameParts split_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The stem is a view into the temporary `filename()`, so it is copied before the statement ends
// and the temporary goes.
std::string file_stem(const fs::path& path) { return std::string(split_file_name(path.filename().native()).stem); }

}  // namespace keslo
