/*
 * Reads the engine manifest strictly, keeps the one entry for the wanted platform, and looks on
 * disk for the engine it names. Parsed text goes through a check of each entry before a match is
 * returned, and the result for this build is cached for the life of the process. The install
 * folder is separate shared state behind a mutex, and until start-up sets it `runtime_present`
 * answers false. Pruning uses neither and works from its arguments.
 */
#include "runtime_download/ocr_engine.h"

#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "model/strict_json.h"
#include "platform/build_constants.h"
#include "platform/test_overrides.h"
#include "runtime/worker_runtime.h"
#include "runtime_download/download_support.h"
#include "runtime_download/manifest.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

// The id is joined to the install folder as a path component, so letting in digits and a to f
// alone keeps out separators and dots.
bool is_engine_id(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<Pin> read_entry(const strict::Value& entry) {
  if (entry.kind != strict::Value::Kind::object) return std::nullopt;
  std::optional<std::string> id, url, sha256;
  std::optional<std::uint64_t> size;
  auto take_text = [](std::optional<std::string>& field, const strict::Value& v) {
    // A field already filled means the key came twice, which fails the entry instead of letting
    // the last value win.
    if (field || v.kind != strict::Value::Kind::string) return false;
    field = v.text;
    return true;
  };
  for (const auto& [key, value] : entry.members) {
    bool good = true;
    if (key == "id") good = take_text(id, value);
    else if (key == "url") good = take_text(url, value);
    else if (key == "sha256") good = take_text(sha256, value);
    else if (key == "size") {
      good = !size && value.kind == strict::Value::Kind::unsigned_integer;
      if (good) size = value.unsigned_integer;
    }
    if (!good) return std::nullopt;
  }
  if (!id || !url || !sha256 || !size || !is_engine_id(*id)) return std::nullopt;
  return Pin{*id, *url, *size, *sha256};
}

// Guards `g_runtime_dir`; a leaf lock.
std::mutex g_runtime_dir_mutex;
std::optional<fs::path> g_runtime_dir;

}  // namespace

std::optional<Pin> pin_from_manifest(std::string_view manifest, std::string_view platform_key) {
  auto doc = strict::parse(manifest);
  if (!doc || doc->kind != strict::Value::Kind::object) return std::nullopt;
  std::set<std::string> seen;
  std::optional<Pin> ours;
  for (const auto& [platform, value] : doc->members) {
    if (!seen.insert(platform).second) return std::nullopt;
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    // The loop runs on after a match, so a bad entry further down still discards it.
    if (platform == platform_key) ours = std::move(entry);
  }
  return ours;
}

std::string_view compiled_runtime_manifest() { return kCompiledRuntimeManifest; }

const std::optional<Pin>& load_runtime_manifest() {
  // A function-local static: the first caller reads it, concurrent first callers wait.
  static const std::optional<Pin> pin =
      pin_from_manifest(overridable("VRM_TEST_RUNTIME_MANIFEST", kCompiledRuntimeManifest), kManifestPlatformKey);
  return pin;
}

void set_runtime_dir(fs::path dir) {
  std::lock_guard lock(g_runtime_dir_mutex);
  if (!g_runtime_dir) g_runtime_dir = std::move(dir);
}

std::optional<fs::path> runtime_dir() {
  std::lock_guard lock(g_runtime_dir_mutex);
  return g_runtime_dir;
}

bool runtime_present() { return runtime_present_in(load_runtime_manifest(), runtime_dir()); }

bool runtime_present_in(const std::optional<Pin>& pin, const std::optional<fs::path>& dir) {
  if (!dir || !pin) return false;
  return has_python(*dir / pin->id);
}

void prune_other_runtimes(const fs::path& folder, std::string_view id) {
  std::vector<fs::path> others;
  std::error_code ec;
  // Paths are gathered before anything is removed, so the folder doesn't change under the
  // iterator. A listing error ends the loop, and what was gathered by then is still removed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().native() != id) others.push_back(it->path());
  }
  for (const auto& entry : others) remove_tree(entry);
}

}  // namespace keslo
