#pragma once
// The Python runtime the workers run in, how a runtime folder is recognised and turned into
// a `WorkerRuntime`, and how start-up finds one.
//
// A runtime root holds python/ (the Python home, with python/bin/python3), bin/ (put first on
// PATH; holds tesseract) and tessdata/ (Tesseract's languages). The worker scripts are not part
// of a downloaded engine: they ship with the app in a "worker" folder beside or near the root.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/result.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {

struct WorkerRuntime {
  std::filesystem::path root;    // canonical when it could be made so
  std::filesystem::path python;  // root/python/bin/python3
  std::filesystem::path worker;  // the worker folder's vrm_worker.py
  // The eight pairs every runtime process gets on top of the app's environment.
  std::vector<std::pair<std::string, std::string>> env;

  bool operator==(const WorkerRuntime&) const = default;
};

// A usable runtime, or the one sentence why there is none (shown to the user as it stands).
using RuntimeStatus = Result<WorkerRuntime>;

// `path` as text, any invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// True when root/python/bin/python3 is a regular file (links followed).
bool has_python(const std::filesystem::path& root);

// The candidate roots in order: `VRM_RUNTIME_DIR` when set (even empty; unchecked), then the
// resource folder when known.
std::vector<std::filesystem::path> runtime_roots(
    const std::optional<std::filesystem::path>& resources = app_resource_dir());

// The first of `first` (up to three folders), then of each root's "worker" folder, that holds
// "vrm_worker.py" as a regular file (links followed).
std::optional<std::filesystem::path> find_worker_dir(
    const std::vector<std::filesystem::path>& first,
    const std::optional<std::filesystem::path>& resources = app_resource_dir());

// Fills a runtime for `root` (made canonical when possible) and the worker folder. The
// inherited PATH is read now.
WorkerRuntime build_worker_runtime(const std::filesystem::path& root,
                                   const std::filesystem::path& worker_dir);

// A downloaded OCR engine's folder.
RuntimeStatus open_runtime(const std::filesystem::path& root,
                           const std::optional<std::filesystem::path>& resources = app_resource_dir());

// The runtime shipped in the resources, or the one `VRM_RUNTIME_DIR` points to.
RuntimeStatus locate_shipped_runtime(
    const std::optional<std::filesystem::path>& resources = app_resource_dir());

// Start-up's choice: `VRM_RUNTIME_DIR` first, then this build's OCR engine when it has one,
// else the shipped runtime.
RuntimeStatus choose_runtime(const std::optional<std::filesystem::path>& resources = app_resource_dir());
// The same with the engine entry and the OCR-engine folder given.
RuntimeStatus choose_runtime_with(const std::optional<Pin>& engine,
                                  const std::optional<std::filesystem::path>& engines_dir,
                                  const std::optional<std::filesystem::path>& resources);

// The whole environment of a process started with the runtime: `base` (the app's own by
// default) without PYTHONPATH, with the runtime's eight pairs set on top.
Environment runtime_process_env(const WorkerRuntime& runtime, Environment base = current_environment());

// How to start `program` with `args` in the runtime's environment.
SpawnOptions runtime_spawn_options(const WorkerRuntime& runtime, std::filesystem::path program,
                                   std::vector<std::string> args);

// The app's process id in a worker's environment: the worker's lifeline knows its app by it,
// also when the app is process 1 (a container's entry point) and a parent id of 1 says nothing.
inline constexpr std::string_view kAppPidVariable = "VRM_APP_PID";

// How to start a job's worker: the runtime's Python with the worker script and "-", in the
// runtime's environment plus the app's process id.
SpawnOptions worker_spawn_options(const WorkerRuntime& runtime);

}  // namespace keslo
