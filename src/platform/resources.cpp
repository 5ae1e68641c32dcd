/*
 * Finds the resource folder from Linux's /proc/self/exe link, so the working directory plays no
 * part.
 */
#include "platform/resources.h"

namespace keslo {

std::optional<std::filesystem::path> app_resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path() / "resources";
}

}  // namespace keslo
