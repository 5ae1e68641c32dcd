/*
 * Turns a folder on disk into the paths and environment a Python worker is started with. A root
 * counts once `has_python` accepts it; then `find_worker_dir` looks for the script, and
 * `build_worker_runtime` combines the two. `choose_runtime_with` decides between a downloaded
 * engine and the shipped runtime, and the spawn functions turn the result into process options. A
 * search that fails comes back as a sentence for the user.
 */
#include "runtime/worker_runtime.h"

#include <unistd.h>

#include <cstdlib>

#include "model/unicode.h"
#include "platform/build_constants.h"
#include "platform/fs.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    // The separator depends on text already being there, so empty leading parts add none: {"",
    // "a"} gives "a".
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool has_python(const fs::path& root) {
  return is_regular_file_followed(root / "python/bin/python3");
}

std::vector<fs::path> runtime_roots(const std::optional<fs::path>& resources) {
  std::vector<fs::path> roots;
  if (const char* dir = std::getenv("VRM_RUNTIME_DIR")) roots.emplace_back(dir);
  if (resources) roots.push_back(*resources);
  return roots;
}

std::optional<fs::path> find_worker_dir(const std::vector<fs::path>& first,
                                        const std::optional<fs::path>& resources) {
  // Order is precedence: the caller's folders are tried before those of the runtime roots.
  std::vector<fs::path> candidates(first.begin(), first.end());
  for (const auto& root : runtime_roots(resources)) candidates.push_back(root / "worker");
  for (const auto& dir : candidates) {
    if (is_regular_file_followed(dir / "vrm_worker.py")) return dir;
  }
  return std::nullopt;
}

WorkerRuntime build_worker_runtime(const fs::path& given_root, const fs::path& worker_dir) {
  std::error_code ec;
  // `canonical` fails on a path that doesn't exist; the given path then stands, and every path
  // below derives from it.
  fs::path root = fs::canonical(given_root, ec);
  if (ec) root = given_root;

  std::string path = (root / "bin").native();
  // With no inherited PATH no colon is added, since an empty entry at the end would mean the
  // current folder.
  if (const char* inherited = std::getenv("PATH")) path += std::string(":") + inherited;

  WorkerRuntime rt;
  rt.root = root;
  rt.python = root / "python/bin/python3";
  rt.worker = worker_dir / "vrm_worker.py";
  rt.env = {
      {"PATH", path},
      {"PYTHONHOME", (root / "python").native()},
      {"PYTHONNOUSERSITE", "1"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"PYTHONUTF8", "1"},
      {"PYTHONUNBUFFERED", "1"},
      {"TESSDATA_PREFIX", (root / "tessdata").native()},
      {"OMP_THREAD_LIMIT", "1"},
  };
  return rt;
}

RuntimeStatus open_runtime(const fs::path& root, const std::optional<fs::path>& resources) {
  if (!has_python(root)) return error("The OCR engine is incomplete: " + path_text(root));
  auto worker = find_worker_dir({}, resources);
  if (!worker) return error("The app's worker scripts are missing. Reinstall the app.");
  return build_worker_runtime(root, *worker);
}

RuntimeStatus locate_shipped_runtime(const std::optional<fs::path>& resources) {
  std::vector<std::string> tried;
  for (const auto& candidate : runtime_roots(resources)) {
    // A "runtime" subfolder wins over the candidate itself: for /res, /res/runtime is checked
    // before /res.
    for (const fs::path& r : {candidate / "runtime", candidate}) {
      if (!has_python(r)) {
        tried.push_back(path_text(r));
        continue;
      }
      auto worker = find_worker_dir({r / "worker", candidate / "worker", r / "../worker"}, resources);
      // A root with Python but no worker script ends the search; later candidates are not tried.
      if (!worker) return error("Worker script not found near " + path_text(r));
      return build_worker_runtime(r, *worker);
    }
  }
  return error("Bundled runtime not found. Run scripts/bundle-runtime-" +
               std::string(kBundleScriptSuffix) + ". Looked in: " + join(tried, ", "));
}

RuntimeStatus choose_runtime(const std::optional<fs::path>& resources) {
  return choose_runtime_with(load_runtime_manifest(), runtime_dir(), resources);
}

RuntimeStatus choose_runtime_with(const std::optional<Pin>& engine, const std::optional<fs::path>& engines_dir,
                                  const std::optional<fs::path>& resources) {
  // The variable's presence alone decides here, so it overrides even an engine that is already
  // installed.
  if (std::getenv("VRM_RUNTIME_DIR") != nullptr) return locate_shipped_runtime(resources);
  if (engine) {
    // `engines_dir` is dereferenced on the strength of this check, which must therefore be false
    // when no folder is given.
    if (runtime_present_in(engine, engines_dir)) return open_runtime(*engines_dir / engine->id, resources);
    // Whole decimal megabytes, rounded down: 187,900,000 bytes reads "187 MB".
    return error("The OCR engine (" + std::to_string(engine->size / 1000000) +
                 " MB) is downloading. It's needed once, after installing or updating.");
  }
  return locate_shipped_runtime(resources);
}

Environment runtime_process_env(const WorkerRuntime& runtime, Environment base) {
  // An inherited PYTHONPATH would put modules from elsewhere on the worker's search path.
  env_unset(base, "PYTHONPATH");
  for (const auto& [name, value] : runtime.env) env_set(base, name, value);
  return base;
}

SpawnOptions runtime_spawn_options(const WorkerRuntime& runtime, fs::path program,
                                   std::vector<std::string> args) {
  SpawnOptions o;
  o.program = program.native();
  o.args = std::move(args);
  o.env = runtime_process_env(runtime);
  return o;
}

SpawnOptions worker_spawn_options(const WorkerRuntime& runtime) {
  SpawnOptions o = runtime_spawn_options(runtime, runtime.python, {runtime.worker.native(), "-"});
  // Set after `runtime_spawn_options`, which assigns the whole environment. The id is read in the
  // app, before the child exists.
  env_set(o.env, std::string(kAppPidVariable), std::to_string(::getpid()));
  return o;
}

}  // namespace keslo
