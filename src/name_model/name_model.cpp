#include "name_model/name_model.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace keslo {

namespace {

// Guards dir_cell. A leaf lock: nothing is taken under it.
std::mutex cell_mutex;
std::optional<std::filesystem::path> dir_cell;

}  // namespace

void init_name_model_dir(std::filesystem::path dir) {
  std::lock_guard lock(cell_mutex);
  if (!dir_cell) dir_cell = std::move(dir);
}

std::optional<std::filesystem::path> name_model_dir_cell() {
  std::lock_guard lock(cell_mutex);
  return dir_cell;
}

std::optional<std::filesystem::path> resolve_name_model_dir() {
  if (const char* env = std::getenv("VRM_NAME_MODEL_DIR")) return std::filesystem::path(env);
  return name_model_dir_cell();
}

bool name_model_installed() {
  const auto dir = resolve_name_model_dir();
  if (!dir) return false;
  for (const auto& file : kNameModelFiles) {
    struct stat st {};
    const std::filesystem::path path = *dir / file.local_name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != file.size) return false;
  }
  return true;
}

}  // namespace keslo
