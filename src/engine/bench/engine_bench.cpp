// Engine benchmark: adding a folder of small PDFs (against find + head reading the same
// headers), a snapshot and a "jobs" event of every job, a queue save, the peak memory of the
// whole queue, and how soon the end of a run reaches the page. Each figure is printed against
// its target. Usage: engine_bench DIR [COUNT] [WORKER] (DIR is filled with COUNT PDFs when
// empty; WORKER, the fake worker script, adds the run's-end figure).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "model/queue_journal.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Repetitions of the add, snapshot, event and save figures; being odd, it gives a true middle
// value as the median.
constexpr int kRuns = 3;

class BenchTool : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::compress; }
  // The request carries its own script for the fake worker under "steps": one output byte, then
  // the "done" line with code 0. The job itself thus takes little time, and the run's-end figure
  // is about the engine. The plan must have at least one output.
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings&, const OutputPlan& plan) const override {
    return nlohmann::json{{"input", job.input.string()},
                          {"output", plan.outputs.front().partial.string()},
                          {"options", {{"steps", {{{"output_bytes", 1}}, {{"print", R"({"t":"done","code":0})"}}}}}},
                          {"tool", "compress"}};
  }
  std::string_view gerund() const override { return "compression"; }
  std::pair<double, double> progress_band(std::string_view) const override { return {0, 1}; }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return map_worker_exit(exit, "Digitally signed");
  }
};

// Takes the text as the window's sink does, and notes when "finished" came.
class TextSink : public EventSink {
 public:
  void emit(const std::string& name, JsonText payload) override {
    // Guards the fields below, since run_end waits on `cv` with this mutex while the engine's
    // tasks emit.
    std::lock_guard lock(mutex);
    bytes += payload.text.size();
    // Matched by its ending, so the part before the slash may be anything.
    if (name.ends_with("/finished")) {
      finished_at = Clock::now();
      // run_end subtracts a job's finishedAt from this wall time; a steady_clock reading has an
      // arbitrary start and could not be compared with it.
      finished_wall_ms = EngineClock::system_wall_ms();
      cv.notify_all();
    }
  }
  void after_finished() override {}
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t bytes = 0;
  std::optional<Clock::time_point> finished_at;
  std::uint64_t finished_wall_ms = 0;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double min = 0, median = 0;
};

// Sorts its own copy, so the caller's order stays. `values` must not be empty. With an even count
// the upper of the two middle values is taken: for 10 waits that is index 5, the sixth smallest.
Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void print_ms(const char* what, Spread s, double target_ms) {
  // Judged by the median, so one slow run out of three does not decide the verdict. A median equal
  // to the target counts as missed.
  std::printf("%s: min %.1f ms, median %.1f ms (target < %.0f ms: %s)\n", what, s.min, s.median, target_ms,
              verdict(s.median < target_ms));
}

double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of the label; atof passes over the blanks and stops at the unit.
    // The value is in kB, so "VmHWM: 51200 kB" gives 50.0 MiB.
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

void fill(const fs::path& dir, int count) {
  // Begins with "%PDF-", which add_paths checks for; without it each file would be counted as
  // ignored.
  const std::string pdf = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";
  for (int i = 0; i < count; ++i) {
    // A hundred files to a folder: file 250 goes into part2, and 10000 files make 100 folders.
    fs::path sub = dir / ("part" + std::to_string(i / 100));
    fs::create_directories(sub);
    std::ofstream(sub / ("file" + std::to_string(i) + ".pdf"), std::ios::binary) << pdf;
  }
}

// The engine takes ownership of the sink, so the pointer handed back in `sink` is good only while
// that engine lives. The default runtime is an error value, which is enough for the figures that
// start no run.
std::shared_ptr<Engine> make_engine(const fs::path& queue_path, TextSink*& sink, RuntimeStatus runtime = error("none"),
                                    EngineTimings timings = {}) {
  sink = new TextSink;
  EngineParts parts;
  parts.hooks = std::make_unique<BenchTool>();
  parts.shared = {std::make_shared<WorkBudget>(), std::make_shared<WakeLock>(KeepAwakeCommand{}), nullptr};
  parts.sink.reset(sink);
  parts.queue_path = queue_path;
  parts.runtime = std::move(runtime);
  parts.timings = timings;
  return Engine::create(std::move(parts));
}

// What a finished job costs instead of a whole save: one line appended and flushed to disk.
void journal_append(const fs::path& path, const std::shared_ptr<Engine>& engine, double save_ms) {
  Job job;
  std::size_t queued = 0;
  {
    // Copied under the engine's mutex; the changes below touch only the copy, and the job in the
    // queue stays as it was.
    std::lock_guard lock(engine->mutex);
    job = engine->inner.jobs.all().front();
    queued = engine->inner.jobs.all().size();
  }
  job.status = JobStatus::done;
  job.progress = 1;
  job.output = job.input.parent_path() / (job.input.stem().string() + "_compressed.pdf");
  job.message = "Saved 41%";
  // A journal left from an earlier benchmark would otherwise be appended to.
  fs::remove(path);
  QueueJournal journal(path);
  std::vector<double> took;
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    Status s = journal.append(job);
    took.push_back(ms_since(t0));
    if (!s) {
      std::printf("journal append: %s\n", s.error().c_str());
      return;
    }
  }
  Spread append = spread(took);
  std::printf("journal append of a finished job (with fsync): median %.2f ms over %zu; "
              "queue save of %zu jobs: median %.1f ms\n",
              append.median, took.size(), queued, save_ms);
  fs::remove(path);
}

// From the last job's end (its finishedAt) to the "finished" event at the sink, one job per run
// through the real scheduler, runner and emitter.
void run_end(const fs::path& work, const fs::path& worker) {
  std::vector<double> waits;
  for (int run = 0; run < 10; ++run) {
    fs::path dir = work / ("run" + std::to_string(run));
    fs::create_directories(dir);
    std::ofstream(dir / "in.pdf") << "%PDF-1.4\n";
    WorkerRuntime rt;
    rt.root = dir;
    rt.python = "/usr/bin/python3";
    rt.worker = worker;
    TextSink* sink = nullptr;
    auto engine = make_engine(dir / "compress-queue.json", sink, rt);
    engine->add_paths({dir / "in.pdf"});
    start_engine_tasks(engine);
    if (!engine->start().ok()) return;
    std::unique_lock lock(sink->mutex);
    // The predicate is tested before the first wait too, so an event that came before this line is
    // not missed.
    if (!sink->cv.wait_for(lock, std::chrono::seconds(30), [&] { return sink->finished_at.has_value(); })) {
      std::printf("run's end: no finished event\n");
      return;
    }
    std::uint64_t finished_wall = sink->finished_wall_ms;
    // Released before the engine's mutex is taken, so this thread never holds both. Were it to
    // keep this one, a task emitting under the engine's mutex would block on it while this thread
    // waits for that task.
    lock.unlock();
    std::uint64_t job_end = 0;
    {
      std::lock_guard engine_lock(engine->mutex);
      // A job without an end time counts as ended with the event, a wait of 0.
      job_end = engine->inner.jobs.all().front().finishedAt.value_or(finished_wall);
    }
    // The subtraction is unsigned, so the job's end is capped at the event's time: 1005 and 1000
    // give 5, while 1000 and 1003 give 0 instead of wrapping to a huge number.
    waits.push_back(static_cast<double>(finished_wall - std::min(finished_wall, job_end)));
    engine->shutdown();
    engine->end_tasks();
  }
  Spread s = spread(waits);
  // The 20 ms bound lies far below the 150 ms between passes, so a median under it shows that the
  // event did not wait for the next pass.
  std::printf("run's end: last job ended -> \"finished\" event: min %.0f ms, median %.0f ms over %zu runs "
              "(target: at once, not at the emitter's next 150 ms pass: %s)\n",
              s.min, s.median, waits.size(), verdict(s.median < 20));
}

int run(const fs::path& dir, int count, const std::optional<fs::path>& worker) {
  fs::create_directories(dir);
  // A folder that has entries is used as it stands and `count` plays no part, which is why the
  // figures below quote the number of files added.
  if (fs::is_empty(dir)) fill(dir, count);
  // Beside the folder of PDFs, not in it, so the measured folder stays the same from run to run.
  const fs::path queue_path = dir.parent_path() / "bench-compress-queue.json";

  // "{} +" hands many files to each head, so the comparison is with reading headers and not with
  // starting a process per file.
  const std::string find = "find '" + dir.string() + "' -type f -iname '*.pdf' -exec head -c 1024 {} + >/dev/null";
  if (std::system(find.c_str()) != 0) std::cerr << "find failed\n";  // warms the cache for both

  // Adding: each run on a new engine, next to a run of find + head.
  std::vector<double> ratios, add_times, find_times;
  std::shared_ptr<Engine> engine;
  TextSink* sink = nullptr;
  std::uint64_t added = 0;
  for (int r = 0; r < kRuns; ++r) {
    // Lets the previous engine go before the clock starts, so that freeing its queue is not timed
    // and two full queues do not add to the peak memory.
    engine.reset();
    auto t0 = Clock::now();
    if (std::system(find.c_str()) != 0) std::cerr << "find failed\n";
    double find_ms = ms_since(t0);
    engine = make_engine(queue_path, sink);
    t0 = Clock::now();
    added = engine->add_paths({dir}).added;
    double add_ms = ms_since(t0);
    add_times.push_back(add_ms);
    find_times.push_back(find_ms);
    // Taken from two timings made back to back, so that a change in the machine's load tends to
    // affect both sides of a ratio.
    ratios.push_back(add_ms / find_ms);
  }
  Spread ratio = spread(ratios), add = spread(add_times), found = spread(find_times);
  std::printf("add_paths of %llu files: median %.1f ms; find+head: median %.1f ms; ratio min %.2f, median %.2f "
              "(target <= 1.30: %s)\n",
              static_cast<unsigned long long>(added), add.median, found.median, ratio.min, ratio.median,
              verdict(ratio.median <= 1.30));

  std::vector<double> times;
  std::size_t snapshot_bytes = 0;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    // The text is a temporary, so building it and freeing it are both within the time measured.
    snapshot_bytes = engine->snapshot_text().text.size();
    times.push_back(ms_since(t0));
  }
  std::printf("(snapshot %zu bytes) ", snapshot_bytes);
  print_ms("snapshot of every job", spread(times), 50);

  times.clear();
  for (int r = 0; r < kRuns; ++r) {
    {
      std::lock_guard lock(engine->mutex);
      // Marked again for each pass, and before the clock starts, so that each one has the whole
      // queue to send.
      engine->inner.mark_all_dirty();
    }
    auto t0 = Clock::now();
    engine->emit_pass();
    times.push_back(ms_since(t0));
  }
  // The sink sums the bytes of its events, hence the division by the number of passes.
  std::printf("(event %zu bytes) ", sink->bytes / kRuns);
  print_ms("\"jobs\" event of every job", spread(times), 50);

  times.clear();
  for (int r = 0; r < kRuns; ++r) {
    {
      std::lock_guard lock(engine->mutex);
      engine->inner.queue_dirty = true;
    }
    auto t0 = Clock::now();
    // The time passed in lies 1, 2, then 3 hours ahead, so each save appears to come about an hour
    // after the one before.
    bool saved = engine->scheduler_save(Clock::now() + std::chrono::hours(1 + r));
    times.push_back(ms_since(t0));
    if (!saved) std::printf("queue save: NOT written\n");
  }
  Spread save = spread(times);
  std::printf("queue save: min %.1f ms, median %.1f ms (%llu bytes)\n", save.min, save.median,
              static_cast<unsigned long long>(fs::file_size(engine->queue_path())));
  fs::remove(engine->queue_path());
  journal_append(dir.parent_path() / "bench-compress-queue.journal", engine, save.median);

  // The mark covers the whole process and never falls, so it is read before run_end adds engines
  // of its own. The find and head processes are not part of it.
  const double peak = peak_mib();
  std::printf("peak memory (VmHWM) with a %llu-job queue: %.1f MiB (target < 100 MiB: %s)\n",
              static_cast<unsigned long long>(added), peak, verdict(peak < 100));
  engine.reset();

  if (worker) run_end(dir.parent_path() / "run-end", *worker);
  return 0;
}

}  // namespace
}  // namespace keslo

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_bench DIR [COUNT] [WORKER]\n");
    return 2;
  }
  std::optional<std::filesystem::path> worker;
  // Made absolute, so that the worker is found whatever folder it is started from.
  if (argc > 3) worker = std::filesystem::absolute(argv[3]);
  return keslo::run(argv[1], argc > 2 ? std::atoi(argv[2]) : 10000, worker);
}
