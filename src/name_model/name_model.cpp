/*
 * Decides which folder holds the name model and whether the model is there. The environment
 * variable or the start-up cell gives a raw path; name_model_folder filters it, and the installed
 * check builds on that filtered value. The cell is shared by the whole process, so access goes
 * through its mutex.
 */
#include "name_model/name_model.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace keslo {

namespace fs = std::filesystem;

namespace {

// Guards dir_cell. A leaf lock: nothing is taken under it.
std::mutex cell_mutex;
std::optional<fs::path> dir_cell;

// Works for a folder that doesn't exist yet. Stripping the trailing "/" makes "/home/u/" equal
// "/home/u", and the length test keeps "/" itself.
fs::path canonical_text(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(path, ec);
  if (ec) c = path.lexically_normal();
  std::string text = c.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool is_root_or_home(const fs::path& folder) {
  const fs::path c = canonical_text(folder);
  if (c == "/") return true;
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the user database, so the home folder is still
  // recognised.
  if (home == nullptr || *home == '\0') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  return home != nullptr && *home != '\0' && c == canonical_text(home);
}

}  // namespace

void init_name_model_dir(fs::path dir) {
  std::lock_guard lock(cell_mutex);
  if (!dir_cell) dir_cell = std::move(dir);
}

std::optional<fs::path> name_model_dir_cell() {
  std::lock_guard lock(cell_mutex);
  return dir_cell;
}

std::optional<fs::path> resolve_name_model_dir() {
  if (const char* env = std::getenv("VRM_NAME_MODEL_DIR")) return fs::path(env);
  return name_model_dir_cell();
}

std::optional<fs::path> name_model_folder() {
  auto dir = resolve_name_model_dir();
  if (!dir || dir->empty() || is_root_or_home(*dir)) return std::nullopt;
  return dir;
}

fs::path name_model_staging(const fs::path& folder) {
  // Left in place, the trailing "/" in "/a/models/" would make the result "/a/models/.part",
  // inside the folder.
  std::string text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path staging(text);
  staging.replace_extension("part");
  return staging;
}

bool name_model_installed() {
  const auto dir = name_model_folder();
  if (!dir) return false;
  for (const auto& file : kNameModelFiles) {
    struct stat st {};
    const fs::path path = *dir / file.local_name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != file.size) return false;
  }
  return true;
}

}  // namespace keslo
