// Engine benchmark: adding a folder of small PDFs, a snapshot and a "jobs" event of every job,
// and a queue save. Usage: engine_bench DIR [COUNT] (DIR is filled with COUNT PDFs when empty).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/engine.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class BenchTool : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::compress; }
  Result<nlohmann::json> worker_request(const Job&, const ToolSettings&, const OutputPlan&) const override {
    return nlohmann::json::object();
  }
  std::string_view gerund() const override { return "compression"; }
  std::pair<double, double> progress_band(std::string_view) const override { return {0, 1}; }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return map_worker_exit(exit, "Digitally signed");
  }
};

// Takes the text as the window's sink does.
class TextSink : public EventSink {
 public:
  void emit(const std::string&, JsonText payload) override { bytes += payload.text.size(); }
  void after_finished() override {}
  std::size_t bytes = 0;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string rss() {
  std::ifstream in("/proc/self/status");
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:") || line.starts_with("VmHWM:")) out += line + "  ";
  }
  return out;
}

void fill(const fs::path& dir, int count) {
  const std::string pdf = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";
  for (int i = 0; i < count; ++i) {
    fs::path sub = dir / ("part" + std::to_string(i / 100));
    fs::create_directories(sub);
    std::ofstream(sub / ("file" + std::to_string(i) + ".pdf"), std::ios::binary) << pdf;
  }
}

int run(const fs::path& dir, int count) {
  fs::create_directories(dir);
  if (fs::is_empty(dir)) fill(dir, count);

  const std::string find = "find '" + dir.string() + "' -type f -iname '*.pdf' -exec head -c 1024 {} + >/dev/null";
  if (std::system(find.c_str()) != 0) std::cerr << "find failed\n";  // warms the cache for both
  auto t0 = Clock::now();
  if (std::system(find.c_str()) != 0) std::cerr << "find failed\n";
  double find_ms = ms_since(t0);

  auto* sink = new TextSink;
  EngineParts parts;
  parts.hooks = std::make_unique<BenchTool>();
  parts.shared = {std::make_shared<WorkBudget>(), std::make_shared<WakeLock>(KeepAwakeCommand{}), nullptr};
  parts.sink.reset(sink);
  parts.queue_path = dir.parent_path() / "bench-compress-queue.json";
  auto engine = Engine::create(std::move(parts));

  t0 = Clock::now();
  AddResult added = engine->add_paths({dir});
  double add_ms = ms_since(t0);
  std::printf("add_paths: %llu added in %.1f ms; find+head: %.1f ms; ratio %.2f\n",
              static_cast<unsigned long long>(added.added), add_ms, find_ms, find_ms > 0 ? add_ms / find_ms : 0.0);

  t0 = Clock::now();
  auto snapshot = engine->get_snapshot();
  std::size_t snapshot_bytes = payload_text(snapshot).size();
  std::printf("snapshot of %zu jobs: %.1f ms (%zu bytes)\n", snapshot["jobs"].size(), ms_since(t0), snapshot_bytes);

  {
    std::lock_guard lock(engine->mutex);
    engine->inner.mark_all_dirty();
  }
  t0 = Clock::now();
  engine->emit_pass();
  std::printf("\"jobs\" event of every job: %.1f ms (%zu bytes)\n", ms_since(t0), sink->bytes);

  {
    std::lock_guard lock(engine->mutex);
    engine->inner.queue_dirty = true;
  }
  t0 = Clock::now();
  bool saved = engine->scheduler_save(Clock::now() + std::chrono::hours(1));
  std::printf("queue save: %.1f ms (%s, %llu bytes)\n", ms_since(t0), saved ? "written" : "NOT written",
              static_cast<unsigned long long>(fs::file_size(engine->queue_path())));
  fs::remove(engine->queue_path());

  // Where the time of a snapshot and of a save goes: the copy under the mutex, the JSON value,
  // its text; the queue text, and the disk (write, then flush of the file and of its folder).
  EngineMeta meta;
  std::vector<Job> jobs;
  t0 = Clock::now();
  {
    std::lock_guard lock(engine->mutex);
    meta = {engine->inner.state, engine->inner.fatal, engine->inner.settings};
    jobs = engine->inner.jobs.all();
  }
  double copy_ms = ms_since(t0);
  t0 = Clock::now();
  auto value = snapshot_value(meta, jobs);
  double value_ms = ms_since(t0);
  t0 = Clock::now();
  std::size_t value_bytes = payload_text(value).size();
  std::printf("snapshot parts: copy %.1f ms, value %.1f ms, text %.1f ms (%zu bytes)\n", copy_ms, value_ms,
              ms_since(t0), value_bytes);
  Result<std::string> text = error("");
  t0 = Clock::now();
  {
    std::lock_guard lock(engine->mutex);
    text = engine->inner.queue_text();
  }
  double text_ms = ms_since(t0);
  t0 = Clock::now();
  Status disk = text ? save_json_atomic(engine->queue_path(), *text) : Status(error(text.error()));
  std::printf("queue save parts: text %.1f ms, disk %.1f ms (%s)\n", text_ms, ms_since(t0),
              disk ? "written" : disk.error().c_str());
  fs::remove(engine->queue_path());
  std::printf("memory: %s\n", rss().c_str());
  return 0;
}

}  // namespace
}  // namespace keslo

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine_bench DIR [COUNT]\n");
    return 2;
  }
  return keslo::run(argv[1], argc > 2 ? std::atoi(argv[2]) : 10000);
}
