#pragma once
// A real engine of one tool whose worker is tool_worker.py, steered by script files.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tools/tools.h"

namespace keslo::test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class NullSink : public EventSink {
 public:
  void emit(const std::string&, const nlohmann::json&) override {}
  void after_finished() override {}
};

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tools-XXXXXX").string();
    path = fs::canonical(mkdtemp(pattern.data()));
  }
  ~TempDir() { fs::remove_all(path); }
};

class ToolEngineTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<WorkBudget> budget = std::make_shared<WorkBudget>(8);
  std::vector<std::shared_ptr<Engine>> engines;

  void SetUp() override { ::setenv("KESLO_TOOL_TEST_DIR", dir.path.c_str(), 1); }
  void TearDown() override {
    for (auto& e : engines) {
      e->shutdown();
      e->end_tasks();
    }
    ::unsetenv("KESLO_TOOL_TEST_DIR");
  }

  // The worker's steps for the input file of that name.
  void script(const std::string& input_name, const json& steps) {
    std::ofstream(dir.path / ("script-" + input_name + ".json")) << steps.dump();
  }
  // The request the worker got for that input (nth attempt from 1).
  json request(const std::string& input_name, int n = 1) {
    std::ifstream f(dir.path / ("request-" + input_name + "-" + std::to_string(n) + ".json"));
    return json::parse(f);
  }

  fs::path pdf(const fs::path& rel) {
    fs::create_directories((dir.path / rel).parent_path());
    std::ofstream(dir.path / rel) << "%PDF-1.4\n";
    return dir.path / rel;
  }

  // An engine for `tool` holding one queued job per input (ids from 1), settings edited by `edit`.
  std::shared_ptr<Engine> make_engine(ToolId tool, const std::vector<fs::path>& inputs,
                                      const std::function<void(ToolSettings&)>& edit = {}) {
    std::vector<Job> jobs;
    for (const auto& input : inputs) {
      Job job;
      job.id = jobs.size() + 1;
      job.input = input;
      job.baseDir = input.parent_path();
      jobs.push_back(job);
    }
    return make_engine_with_jobs(tool, std::move(jobs), edit);
  }

  std::shared_ptr<Engine> make_engine_with_jobs(ToolId tool, std::vector<Job> jobs,
                                                const std::function<void(ToolSettings&)>& edit = {}) {
    EngineParts parts;
    RestoredQueue restored;
    std::uint64_t next = 1;
    for (const auto& j : jobs) next = std::max(next, j.id + 1);
    restored.jobs = std::move(jobs);
    restored.next_id = next;
    ToolSettings settings = ToolSettings::defaults(tool, 4);
    settings.run.maxRetries = 0;
    if (edit) edit(settings);
    restored.settings = settings;
    parts.hooks = make_tool_hooks(tool);
    parts.shared.budget = budget;
    parts.shared.wake_lock = std::make_shared<WakeLock>(KeepAwakeCommand{});
    parts.sink = std::make_unique<NullSink>();
    WorkerRuntime runtime;
    runtime.root = dir.path;
    runtime.python = "/usr/bin/python3";
    runtime.worker = fs::path(std::getenv("KESLO_SOURCE_DIR")) / "src/tools/tests/tool_worker.py";
    parts.runtime = runtime;
    parts.queue_path = dir.path / (std::string(name_of(tool)) + "-queue.json");
    parts.restored = std::move(restored);
    parts.timings.wait = 50ms;
    auto engine = Engine::create(std::move(parts));
    start_engine_tasks(engine);
    engines.push_back(engine);
    return engine;
  }

  static Job job(Engine& e, std::uint64_t id) {
    std::lock_guard lock(e.mutex);
    return *e.inner.jobs.find(id);
  }

  static bool wait_for(Engine& e, const std::function<bool(EngineInner&)>& pred,
                       std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(e.mutex);
        if (pred(e.inner)) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  static bool wait_finished(Engine& e, std::uint64_t id) {
    return wait_for(e, [&](EngineInner& in) { return is_finished(in.jobs.find(id)->status) && !in.in_flight.count(id); });
  }
};

}  // namespace keslo::test
