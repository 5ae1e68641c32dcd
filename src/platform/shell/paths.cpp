/*
 * Builds the data and resource paths from the environment and the executable's location, without
 * creating or checking the folders.
 */
#include "platform/shell/paths.h"

#include <cstdlib>

#include "platform/shell/process.h"

namespace keslo::shell {

namespace fs = std::filesystem;

Result<fs::path> user_data_dir(const std::string& identifier) {
  // An empty value is not absolute, so it counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / identifier;
  }
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / identifier;
  }
  return error("Neither XDG_DATA_HOME nor HOME names a folder");
}

Result<fs::path> resources_beside_executable() {
  const fs::path& exe = executable_path();
  // Without this check the result would be a relative "resources", looked up in the working
  // directory.
  if (exe.empty()) return error("The executable's own path is unknown");
  return exe.parent_path() / "resources";
}

}  // namespace keslo::shell
