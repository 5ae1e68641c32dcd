#pragma once
// Test fixture for the engine: a fake tool, a sink that records what it is handed, real child
// processes standing in for workers, and a small PDF writer.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/tests/temp_dir.h"

namespace keslo::testing {

namespace fs = std::filesystem;

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;  // read back from `text`
  std::string text;        // as the sink was handed it
  std::chrono::steady_clock::time_point at;
};

// Shared with the test, so it can be read after the engine took ownership of the sink.
struct Recording {
  std::mutex mutex;
  std::vector<RecordedEvent> events;
  int attention = 0;

  std::vector<RecordedEvent> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::vector<RecordedEvent> named(std::string_view suffix) {
    std::lock_guard lock(mutex);
    std::vector<RecordedEvent> out;
    for (auto& e : events) {
      if (e.name.ends_with(suffix)) out.push_back(e);
    }
    return out;
  }
};

inline std::vector<std::string> event_names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (auto& e : events) out.push_back(e.name);
  return out;
}

class RecordingSink : public EventSink {
 public:
  explicit RecordingSink(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
  void emit(const std::string& name, JsonText payload) override {
    auto value = nlohmann::json::parse(payload.text);
    std::lock_guard lock(rec_->mutex);
    rec_->events.push_back({name, std::move(value), std::move(payload.text), std::chrono::steady_clock::now()});
  }
  void after_finished() override {
    std::lock_guard lock(rec_->mutex);
    rec_->attention += 1;
  }

 private:
  std::shared_ptr<Recording> rec_;
};

// A tool whose hooks tests can steer.
class FakeTool : public ToolHooks {
 public:
  explicit FakeTool(ToolId id = ToolId::compress) : id_(id) {}
  ToolId id() const override { return id_; }
  Status start_check(const ToolSettings&) const override {
    if (start_refusal) return error(*start_refusal);
    return {};
  }
  std::uint32_t budget_units(const Job&, const ToolSettings&) const override { return units; }
  std::optional<EarlyEnd> check_before_planning(const Job&, const ToolSettings&) const override {
    return planning_refusal;
  }
  PlanResult plan(const Job& job, const ToolSettings& s, const ReservedPaths& reserved) const override {
    if (plan_error) return Error{*plan_error};
    return ToolHooks::plan(job, s, reserved);
  }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings&, const OutputPlan& plan) const override {
    return nlohmann::json{{"tool", std::string(name_of(id_))}, {"input", job.input.string()},
                          {"output", plan.outputs.front().partial.string()}, {"options", nlohmann::json::object()}};
  }
  std::optional<EarlyEnd> before_start(const Job&, const ToolSettings&, nlohmann::json&,
                                       InFlightWorker&) const override {
    return start_refusal_late;
  }
  std::string_view gerund() const override { return "compression"; }
  std::pair<double, double> progress_band(std::string_view) const override { return {0, 1}; }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return map_worker_exit(exit, "Digitally signed");
  }

  std::optional<std::string> start_refusal;
  std::uint32_t units = 1;
  std::optional<EarlyEnd> planning_refusal;
  std::optional<std::string> plan_error;
  std::optional<EarlyEnd> start_refusal_late;

 private:
  ToolId id_;
};

// A runtime whose "python" is /bin/sh and whose worker script is `script`.
inline WorkerRuntime shell_runtime(const fs::path& script) {
  WorkerRuntime rt;
  rt.root = script.parent_path();
  rt.python = "/bin/sh";
  rt.worker = script;
  return rt;
}

inline void write_pdf(const fs::path& path) {
  write_file(path, "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
}

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z'...), or 0 when the process is gone.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  auto paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return 0;
  return text[paren + 2];
}

inline bool dead(pid_t pid) {
  char s = process_state(pid);
  return s == 0 || s == 'Z' || s == 'X';
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// A stand-in worker: a shell in its own group that has started a grandchild; both sleep.
struct FakeWorkerProcess {
  pid_t pid = -1;
  pid_t grandchild = -1;

  static FakeWorkerProcess start() {
    SpawnOptions opts;
    opts.program = "/bin/sh";
    opts.args = {"-c", "sleep 60 & echo $!; wait"};
    opts.env = current_environment();
    auto child = spawn_process(opts);
    FakeWorkerProcess p;
    if (!child) return p;
    p.pid = child->pid;
    std::string line;
    char c;
    while (::read(child->stdout_fd.get(), &c, 1) == 1 && c != '\n') line += c;
    p.grandchild = line.empty() ? -1 : std::stoi(line);
    return p;
  }
  // Kills what is left and reaps the shell.
  void end() {
    if (pid <= 1) return;
    (void)kill_group(pid, SIGCONT);
    (void)kill_group(pid, SIGKILL);
    (void)wait_process(pid);
    pid = -1;
  }
};

// A monotonic clock the test moves by hand.
struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1));
  EngineClock engine_clock() const {
    EngineClock c;
    c.monotonic = [now = now] { return *now; };
    c.wall_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    return c;
  }
  std::chrono::steady_clock::time_point advance(std::chrono::milliseconds by) { return *now += by; }
};

// Runners for tests, standing in for the real one: they record each start, wait for the worker
// to end, and finish its job as done (or as the kill reason says), giving the units back.
struct RunnerLog {
  std::mutex mutex;
  struct Start {
    std::uint64_t id;
    pid_t pid;
    std::string request;
  };
  std::vector<Start> starts;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
};

inline WorkerRunner finishing_runner(std::shared_ptr<RunnerLog> log) {
  return [log](std::shared_ptr<Engine> engine, std::uint64_t id, ChildProcess child, std::string request) {
    {
      std::lock_guard lock(log->mutex);
      log->starts.push_back({id, child.pid, request});
    }
    child.stdin_fd.reset();
    (void)wait_process(child.pid);
    {
      std::lock_guard lock(engine->mutex);
      auto node = engine->inner.in_flight.extract(id);
      if (!node.empty()) {
        engine->budget().release(node.mapped().units);
        if (Job* job = engine->inner.jobs.find(id)) {
          if (node.mapped().kill_reason) {
            requeue_job(*job);
          } else {
            job->status = JobStatus::done;
            job->finishedAt = engine->now_ms();
          }
        }
        engine->inner.mark_dirty(id);
        engine->inner.queue_dirty = true;
      }
    }
    engine->wake();
  };
}

struct EngineOptions {
  ToolId tool = ToolId::compress;
  KeepAwakeCommand keep_awake = {};
  std::uint32_t capacity = 4;
  RuntimeStatus runtime = error("No runtime here");
  WorkerRunner runner = {};
  EngineClock clock = {};
  EngineTimings timings = {};
  // The tool's real hooks in place of a FakeTool (`TestEngine::tool` is then null).
  std::function<std::unique_ptr<ToolHooks>()> hooks = {};
};

struct TestEngine {
  TempDir dir;
  FakeTool* tool = nullptr;
  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
  std::shared_ptr<WorkBudget> budget;
  std::shared_ptr<WakeLock> wake_lock;
  std::shared_ptr<Engine> engine;

  explicit TestEngine(EngineOptions opts = {}) {
    budget = std::make_shared<WorkBudget>(opts.capacity);
    EngineParts parts;
    if (opts.hooks) {
      parts.hooks = opts.hooks();
    } else {
      auto fake = std::make_unique<FakeTool>(opts.tool);
      tool = fake.get();
      parts.hooks = std::move(fake);
    }
    wake_lock = std::make_shared<WakeLock>(opts.keep_awake);
    parts.shared = {budget, wake_lock, nullptr};
    parts.sink = std::make_unique<RecordingSink>(rec);
    parts.runtime = std::move(opts.runtime);
    parts.queue_path = dir / (std::string(name_of(opts.tool)) + "-queue.json");
    parts.clock = std::move(opts.clock);
    parts.timings = opts.timings;
    parts.runner = std::move(opts.runner);
    engine = Engine::create(std::move(parts));
    budget->register_waiter(engine->wake_handle());
  }
  ~TestEngine() { engine->end_tasks(); }

  // Appends a job with the given status (under the mutex) and returns its id.
  std::uint64_t add_job(JobStatus status, const fs::path& input = {}) {
    std::lock_guard lock(engine->mutex);
    Job job;
    job.id = engine->inner.next_id++;
    job.input = input.empty() ? dir / ("in" + std::to_string(job.id) + ".pdf") : input;
    job.status = status;
    engine->inner.jobs.push_back(job);
    return job.id;
  }
  Job job(std::uint64_t id) {
    std::lock_guard lock(engine->mutex);
    const Job* j = engine->inner.jobs.find(id);
    return j ? *j : Job{};
  }
  // Clears every mark, so that a test sees only what its operation set.
  void clear_marks() {
    std::lock_guard lock(engine->mutex);
    auto& in = engine->inner;
    in.dirty.clear();
    in.removed.clear();
    in.meta_dirty = in.finished = in.queue_dirty = false;
    (void)engine->wake_handle()->wait_until(std::chrono::steady_clock::now());
  }
};

}  // namespace keslo::testing
