// The app's part in the crash test: one compress engine with the shipped runtime that queues a
// folder, starts, and runs until it is killed.
//   engine_fault_host DATA_DIR INPUT_DIR KEEP_AWAKE_PID_FILE
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/engine.h"
#include "engine/tests/engine_harness.h"
#include "runtime/worker_runtime.h"
#include "tools/compress/compress_hooks.h"

using namespace keslo;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ignore_sigpipe();
  const std::filesystem::path data = argv[1], input = argv[2];
  const std::string pid_file = argv[3];

  RuntimeStatus runtime = locate_shipped_runtime();
  if (!runtime) {
    std::fprintf(stderr, "%s\n", runtime.error().c_str());
    return 3;
  }
  EngineParts parts;
  parts.hooks = make_compress_hooks();
  parts.shared.budget = std::make_shared<WorkBudget>();
  // Like the real keep-awake command: a wrapper around a tail that ends with this process.
  parts.shared.wake_lock = std::make_shared<WakeLock>(KeepAwakeCommand{
      "/bin/sh",
      {"-c", "/usr/bin/tail --pid=\"$1\" -f /dev/null & echo $! > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"; wait", "sh",
       "{pid}", pid_file}});
  parts.sink = std::make_unique<testing::NullSink>();
  parts.runtime = runtime;
  parts.queue_path = data / "compress-queue.json";
  auto engine = Engine::create(std::move(parts));
  start_engine_tasks(engine);
  if (!engine->set_settings({{"parallelFiles", 2}, {"maxRetries", 0}}).ok()) return 4;
  engine->add_paths({input});
  if (!engine->start().ok()) return 5;
  for (;;) pause();
}
