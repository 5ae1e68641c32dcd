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
#include "engine/tests/engine_harness.h"
#include "platform/tests/temp_dir.h"
#include "tools/tools.h"

namespace keslo::test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class ToolEngineTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::EngineHarness harness;
  std::shared_ptr<WorkBudget>& budget = harness.budget;  // a test may give the engines another

  void SetUp() override { ::setenv("KESLO_TOOL_TEST_DIR", dir.path().c_str(), 1); }
  void TearDown() override {
    harness.shutdown();
    ::unsetenv("KESLO_TOOL_TEST_DIR");
  }

  // The worker's steps for the input file of that name.
  void script(const std::string& input_name, const json& steps) {
    std::ofstream(dir / ("script-" + input_name + ".json")) << steps.dump();
  }
  // The request the worker got for that input (nth attempt from 1).
  json request(const std::string& input_name, int n = 1) {
    std::ifstream f(dir.path() / ("request-" + input_name + "-" + std::to_string(n) + ".json"));
    return json::parse(f);
  }

  fs::path pdf(const fs::path& rel) {
    fs::create_directories((dir.path() / rel).parent_path());
    std::ofstream(dir.path() / rel) << "%PDF-1.4\n";
    return dir.path() / rel;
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
    ToolSettings settings = ToolSettings::defaults(tool, 4);
    settings.run.maxRetries = 0;
    if (edit) edit(settings);
    return harness.start({make_tool_hooks(tool), std::move(jobs), std::move(settings),
                          fs::path(std::getenv("KESLO_SOURCE_DIR")) / "src/tools/tests/tool_worker.py", dir.path()});
  }

  static Job job(Engine& e, std::uint64_t id) { return testing::job_of(e, id); }
  static bool wait_for(Engine& e, const std::function<bool(EngineInner&)>& pred,
                       std::chrono::milliseconds limit = 20s) {
    return testing::wait_for(e, pred, limit);
  }
  static bool wait_finished(Engine& e, std::uint64_t id) { return testing::wait_finished(e, id, 20s); }
};

}  // namespace keslo::test
