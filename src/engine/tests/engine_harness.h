#pragma once
// Real engines that run real worker processes, with their scheduler and emitter tasks: the
// harness of the runner's tests, the tools' engine tests and the runner benchmark.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace keslo::testing {

// Events that nobody watches.
class NullSink : public EventSink {
 public:
  void emit(const std::string&, JsonText) override {}
  void after_finished() override {}
};

// What one engine is built from. The worker script runs under Debian's Python; `root` is the
// runtime's root and holds the queue file.
struct RunningEngine {
  std::unique_ptr<ToolHooks> hooks;
  std::vector<Job> jobs;  // next_id follows the highest id
  ToolSettings settings;
  std::filesystem::path worker;
  std::filesystem::path root;
  EngineClock clock = {};
  // The scheduler waits at most 50 ms between passes unless told otherwise.
  EngineTimings timings = [] {
    EngineTimings t;
    t.wait = std::chrono::milliseconds(50);
    return t;
  }();
};

// Engines that share one work budget; shut down and ended with the harness (or by shutdown()).
class EngineHarness {
 public:
  explicit EngineHarness(unsigned capacity = 8) : budget(std::make_shared<WorkBudget>(capacity)) {}
  ~EngineHarness() { shutdown(); }
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  std::shared_ptr<Engine> start(RunningEngine e) {
    RestoredQueue restored;
    restored.next_id = 1;
    for (const Job& j : e.jobs) restored.next_id = std::max(restored.next_id, j.id + 1);
    restored.jobs = std::move(e.jobs);
    restored.settings = std::move(e.settings);
    EngineParts parts;
    parts.queue_path = e.root / (std::string(name_of(e.hooks->id())) + "-queue.json");
    parts.hooks = std::move(e.hooks);
    parts.shared.budget = budget;
    parts.shared.wake_lock = std::make_shared<WakeLock>(KeepAwakeCommand{});
    parts.sink = std::make_unique<NullSink>();
    WorkerRuntime runtime;
    runtime.root = e.root;
    runtime.python = "/usr/bin/python3";
    runtime.worker = std::move(e.worker);
    parts.runtime = runtime;
    parts.restored = std::move(restored);
    parts.clock = std::move(e.clock);
    parts.timings = e.timings;
    auto engine = Engine::create(std::move(parts));
    start_engine_tasks(engine);
    engines_.push_back(engine);
    return engine;
  }

  void shutdown() {
    for (auto& e : engines_) {
      e->shutdown();
      e->end_tasks();
    }
    engines_.clear();
  }

  std::shared_ptr<WorkBudget> budget;

 private:
  std::vector<std::shared_ptr<Engine>> engines_;
};

// A copy of the job, taken under the engine mutex.
inline Job job_of(Engine& e, std::uint64_t id) {
  std::lock_guard lock(e.mutex);
  return *e.inner.jobs.find(id);
}

// Whether `pred` held, looked at under the engine mutex, before `limit` passed.
inline bool wait_for(Engine& e, const std::function<bool(EngineInner&)>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(e.mutex);
      if (pred(e.inner)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The job is finished and its runner has let go of it.
inline bool wait_finished(Engine& e, std::uint64_t id, std::chrono::milliseconds limit) {
  return wait_for(
      e, [&](EngineInner& in) { return is_finished(in.jobs.find(id)->status) && !in.in_flight.count(id); }, limit);
}

}  // namespace keslo::testing
