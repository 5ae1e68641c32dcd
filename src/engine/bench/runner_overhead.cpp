// Runs COUNT jobs of a do-nothing worker through one engine with PARALLEL files at once and
// prints the seconds from start to the last job done. scripts/bench/runner_overhead compares it
// with the same worker run directly.
//   runner_overhead_bench WORKER COUNT PARALLEL
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/engine.h"
#include "engine/tests/engine_harness.h"
#include "platform/tests/temp_dir.h"

using namespace keslo;
namespace fs = std::filesystem;

namespace {

// One output byte, then done: the least a worker can do and still succeed.
class NoopTool : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::compress; }
  // The output path is the partial file of the plan's first output, so the plan must hold at least
  // one.
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings&, const OutputPlan& plan) const override {
    return nlohmann::json{{"input", job.input.string()},
                          {"output", plan.outputs.front().partial.string()},
                          {"options", {{"steps", {{{"output_bytes", 1}}, {{"print", R"({"t":"done","code":0})"}}}}}},
                          {"tool", "compress"}};
  }
  std::string_view gerund() const override { return "compression"; }
  std::pair<double, double> progress_band(std::string_view) const override { return {0, 1}; }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return map_worker_exit(exit, "signed");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WORKER COUNT PARALLEL\n", argv[0]);
    return 2;
  }
  ignore_sigpipe();
  // Made absolute here, so the path no longer depends on the current directory when a worker is
  // launched.
  const fs::path worker = fs::absolute(argv[1]);
  const int count = std::atoi(argv[2]);
  const unsigned parallel = static_cast<unsigned>(std::atoi(argv[3]));
  testing::TempDir dir;
  std::vector<Job> jobs;
  // COUNT 3 gives ids 1 to 3 and files in-1.pdf to in-3.pdf. The stream is a temporary that closes
  // at the end of its statement, so each file is complete before the engine starts.
  for (int i = 1; i <= count; ++i) {
    Job job;
    job.id = static_cast<std::uint64_t>(i);
    job.input = dir / ("in-" + std::to_string(i) + ".pdf");
    job.baseDir = dir.path();
    std::ofstream(job.input) << "%PDF-1.4\n";
    jobs.push_back(job);
  }
  auto settings = ToolSettings::defaults(ToolId::compress);
  settings.run.parallelFiles = parallel;

  testing::EngineHarness harness(std::max(parallel, 1u));
  // The scheduler's own timings, as the app runs it.
  auto engine = harness.start(
      {std::make_unique<NoopTool>(), std::move(jobs), std::move(settings), worker, dir.path(), {}, EngineTimings{}});

  // Timing begins once the inputs and the engine exist, so their cost stays out of the figure.
  auto begin = std::chrono::steady_clock::now();
  if (!engine->start().ok()) return 1;
  std::size_t done = 0;
  // The idle state ends the wait, not a full count, so failed jobs cannot keep it going. Count and
  // state are read under one lock and belong to the same moment. The sleep comes after the lock is
  // released, so the engine can work between polls; polling can add about 2 ms to the result.
  for (;;) {
    {
      std::lock_guard lock(engine->mutex);
      done = 0;
      for (const Job& job : engine->inner.jobs.all()) done += job.status == JobStatus::done;
      if (engine->inner.state == EngineState::idle) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Detail goes to stderr and leaves stdout to the seconds alone. Two jobs running from 0 to 100
  // ms and from 50 to 150 ms give a mean of 100 ms and a span of 150 ms.
  if (std::getenv("BENCH_DETAIL")) {
    std::lock_guard lock(engine->mutex);
    std::uint64_t run = 0, first = UINT64_MAX, last = 0;
    for (const Job& job : engine->inner.jobs.all()) {
      run += *job.finishedAt - *job.startedAt;
      first = std::min(first, *job.startedAt);
      last = std::max(last, *job.finishedAt);
    }
    std::fprintf(stderr, "mean job %.1f ms, span %llu ms\n", double(run) / count, (unsigned long long)(last - first));
  }
  if (done != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "only %zu of %d jobs done\n", done, count);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
