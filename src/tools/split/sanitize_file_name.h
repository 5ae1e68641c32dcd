#pragma once
// Turns a title (a merge group's name, a bookmark, a file stem) into something usable as one
// file or folder name: no separators, no characters Windows or Finder refuse, no hidden
// names, no reserved device names.

#include <string>
#include <string_view>

namespace keslo {

std::string sanitize_file_name(std::string_view text);

}  // namespace keslo
