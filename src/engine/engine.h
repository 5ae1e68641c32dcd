#pragma once
// The job engine: one per tool, the same code for all five, specialised through `ToolHooks`.
//
// Who calls what
// - The command interface and start-up hold each engine as `std::shared_ptr<ToolEngine>` and call
//   only the 21 operations below; each takes the engine mutex itself (callers hold no lock).
//   `add_paths` reads the disk: call it from a blocking thread, never the window's thread.
// - Start-up builds an engine with `Engine::create(EngineParts)` (restored jobs go in
//   `EngineParts::restored`), then `start_engine_tasks(engine)`: registers the engine's wake-up
//   with the WorkBudget, starts its scheduler thread, then its emitter thread.
// - The job runner (engine/job_runner.h) is started by the scheduler on its own thread for every
//   worker; it works on `Engine::inner` under `Engine::mutex`: per output line, and once at the
//   end (remove the InFlightWorker, `budget().release(units)`, outcome, `record_job_usage`,
//   `wake()` after unlocking). Helpers it uses: EngineInner::append_log/mark_dirty,
//   requeue_job, reserved_by_others, Engine::hooks(), Engine::now_ms().
// - Tools implement ToolHooks (engine/tool_hooks.h); hooks are called with the mutex held.
//   The merge tool's group operations work on EngineInner through set_group_inputs.
// - Tests drive the scheduler and emitter step by step: scheduler_tick(now),
//   scheduler_save(now), scheduler_pass(), emit_pass(), with EngineParts::clock/timings.
//
// Lock order
//   1. the engine's runtime lock (read or write), released before 2 is taken;
//   2. the engine mutex (`Engine::mutex`); never two engines' mutexes at once;
//   3. under 2, any one of: the WorkBudget counter mutex (released before its waiter-list
//      mutex), the WakeLock mutex, the usage-data mutex (`Analytics`), the process-wide matter
//      lock (then the matter-key lock);
//   4. Notify's own lock is a leaf; the queue file's save lock is taken only with 2 released;
//      the queue journal's lock is a leaf, taken under 2 (appends) or under the save lock.
// Wake-ups (`wake()`) are given after the engine mutex is released.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_inner.h"
#include "engine/events.h"
#include "engine/tool_hooks.h"
#include "model/job.h"
#include "model/queue_file.h"
#include "model/result.h"
#include "platform/process.h"
#include "runtime/worker_runtime.h"
#include "shared/notify.h"
#include "shared/shared.h"

namespace keslo {

struct AddResult {
  std::uint64_t added = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t ignored = 0;
  bool operator==(const AddResult&) const = default;
  nlohmann::json to_value() const { return {{"added", added}, {"duplicates", duplicates}, {"ignored", ignored}}; }
};

// The object interface of an engine, operations in slot order.
class ToolEngine {
 public:
  virtual ~ToolEngine() = default;
  virtual std::string_view tool_id() const = 0;
  virtual Status start() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void cancel_jobs(const std::vector<std::uint64_t>& ids) = 0;
  virtual void retry_jobs(const std::vector<std::uint64_t>& ids) = 0;
  virtual void retry_failed() = 0;
  virtual void remove_jobs(const std::vector<std::uint64_t>& ids) = 0;
  virtual void prioritize_jobs(const std::vector<std::uint64_t>& ids) = 0;
  virtual void clear_jobs(const std::vector<JobStatus>& statuses) = 0;
  virtual nlohmann::json get_snapshot() = 0;
  // The snapshot as the page receives it: the text of get_snapshot, written straight from the
  // job list.
  virtual JsonText snapshot_text() = 0;
  virtual std::vector<std::string> job_log(std::uint64_t id) = 0;
  virtual AddResult add_paths(const std::vector<std::filesystem::path>& paths) = 0;
  virtual Status merge_reorder(std::uint64_t group, const std::vector<std::filesystem::path>& paths) = 0;
  virtual Status merge_move(std::uint64_t source, std::optional<std::uint64_t> target,
                            const std::vector<std::filesystem::path>& paths) = 0;
  virtual Status merge_set_output(std::uint64_t group, std::optional<std::filesystem::path> target) = 0;
  virtual Status set_settings(const nlohmann::json& value) = 0;
  virtual bool is_busy() = 0;
  virtual void shutdown() = 0;
  virtual void set_runtime_status(RuntimeStatus status) = 0;
};

// Clocks, injectable for tests.
struct EngineClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  // Milliseconds since 1970-01-01 UTC (0 before it).
  std::function<std::uint64_t()> wall_ms = system_wall_ms;
  static std::uint64_t system_wall_ms();
};

struct EngineTimings {
  std::chrono::milliseconds wait{1000};   // the scheduler's deadline after each pass
  std::chrono::milliseconds tick{900};    // least time between active-time ticks
  std::chrono::milliseconds save{2000};   // least time between queue-file save checks
  std::chrono::milliseconds emit{150};    // the emitter's pause between passes
};

class Engine;

// The job runner's body: talks to the worker and finishes the job (engine/job_runner.h). Runs on
// its own thread; owns the child's pipes and is the only one that reaps it.
using WorkerRunner =
    std::function<void(std::shared_ptr<Engine> engine, std::uint64_t job_id, ChildProcess child, std::string request)>;

// What a restored queue brings (start-up reads the queue file).
struct RestoredQueue {
  std::vector<Job> jobs;
  std::optional<ToolSettings> settings;  // none: the tool's defaults
  std::uint64_t next_id = 1;
  EngineState state = EngineState::idle;
};

struct EngineParts {
  std::unique_ptr<ToolHooks> hooks;
  Shared shared;
  std::unique_ptr<EventSink> sink;
  RuntimeStatus runtime = error("No runtime");
  std::filesystem::path queue_path;
  // Start-up could not use the file at queue_path: it is kept aside before the first save.
  bool queue_file_passed_over = false;
  RestoredQueue restored;
  EngineClock clock;
  EngineTimings timings;
  WorkerRunner runner;  // empty: run_job_worker (engine/job_runner.h)
};

class Engine final : public ToolEngine, public std::enable_shared_from_this<Engine> {
 public:
  static std::shared_ptr<Engine> create(EngineParts parts);
  ~Engine() override;

  // --- ToolEngine ---
  std::string_view tool_id() const override;
  Status start() override;
  void pause() override;
  void stop() override;
  void cancel_jobs(const std::vector<std::uint64_t>& ids) override;
  void retry_jobs(const std::vector<std::uint64_t>& ids) override;
  void retry_failed() override;
  void remove_jobs(const std::vector<std::uint64_t>& ids) override;
  void prioritize_jobs(const std::vector<std::uint64_t>& ids) override;
  void clear_jobs(const std::vector<JobStatus>& statuses) override;
  nlohmann::json get_snapshot() override;
  JsonText snapshot_text() override;
  std::vector<std::string> job_log(std::uint64_t id) override;
  AddResult add_paths(const std::vector<std::filesystem::path>& paths) override;
  Status merge_reorder(std::uint64_t group, const std::vector<std::filesystem::path>& paths) override;
  Status merge_move(std::uint64_t source, std::optional<std::uint64_t> target,
                    const std::vector<std::filesystem::path>& paths) override;
  Status merge_set_output(std::uint64_t group, std::optional<std::filesystem::path> target) override;
  Status set_settings(const nlohmann::json& value) override;
  bool is_busy() override;
  void shutdown() override;
  void set_runtime_status(RuntimeStatus status) override;

  // --- for the scheduler, the emitter, the runner and tests ---
  // Guards `inner`. Lock order: after the runtime lock, before budget/wake-lock/matter locks.
  std::mutex mutex;
  EngineInner inner;  // only with `mutex` held

  const ToolHooks& hooks() const { return *hooks_; }
  WorkBudget& budget() const { return *shared_.budget; }
  WakeLock& wake_lock() const { return *shared_.wake_lock; }
  Analytics* analytics() const { return shared_.analytics.get(); }
  EventSink& sink() const { return *sink_; }
  const std::shared_ptr<Notify>& wake_handle() const { return wake_; }
  // Wakes the scheduler; call with the engine mutex released.
  void wake() const { wake_->notify(); }
  // Wakes the emitter for a pass now; call with the engine mutex released.
  void wake_emitter() { emit_wake_.notify(); }
  const EngineClock& clock() const { return clock_; }
  const EngineTimings& timings() const { return timings_; }
  std::uint64_t now_ms() const { return clock_.wall_ms(); }
  const std::filesystem::path& queue_path() const { return queue_file_.path(); }
  // A copy of the runtime status (takes the runtime read lock; never with `mutex` held).
  RuntimeStatus runtime_status() const;

  // Usage events for a finished job (mutex held).
  void record_job_usage(std::uint64_t job_id);
  // Makes a job that ended after its worker ran durable at once, before the next save and before
  // any event reports it (mutex held). A failure only leaves it to that save.
  void journal_finished(const Job& job) { (void)queue_file_.journal_finished(job); }
  // Ends a job before a worker took it: status, kind, message, finishedAt, queue_dirty, usage
  // (mutex held). The caller marks it dirty and gives the units back.
  void finish_job(std::uint64_t job_id, JobStatus status, JobErrorKind kind, std::string message);

  // The scheduler's steps, callable one by one in tests (each takes the mutex itself).
  void scheduler_tick(std::chrono::steady_clock::time_point now);
  // Saves the queue file when 2 s have passed and it is marked changed; returns whether it wrote.
  // A save that fails marks the queue changed again, so the next check tries once more.
  bool scheduler_save(std::chrono::steady_clock::time_point now);
  void scheduler_pass();
  // The emitter's pass.
  void emit_pass();

  // Starts the scheduler and emitter threads (start_engine_tasks does the registering too).
  void start_tasks();
  // Ends both threads and waits for them (tests; the app lets them run to its exit).
  void end_tasks();

 private:
  explicit Engine(EngineParts parts);

  void scheduler_loop(std::stop_token stop);
  // Whether a pass now could start a job (takes the mutex).
  bool may_start_jobs();
  void emitter_loop(std::stop_token stop);
  void start_queued_jobs(const WorkerRuntime& runtime);
  void start_one_job(std::uint64_t id, std::uint32_t units, const WorkerRuntime& runtime);
  void kill_worker(InFlightWorker& worker);
  Status validate_output_settings(const OutputSettings& output) const;
  void remove_jobs_locked(const std::vector<std::uint64_t>& ids);
  // Whether the text reached the file (a text older than the file's counts as written).
  bool save_text(std::uint64_t seq, const Result<std::string>& text);

  std::unique_ptr<ToolHooks> hooks_;
  std::shared_ptr<Notify> wake_ = std::make_shared<Notify>();
  Notify emit_wake_;
  Shared shared_;
  std::unique_ptr<EventSink> sink_;
  // Guards runtime_. Taken and released before `mutex`; never held with it.
  mutable std::shared_mutex runtime_mutex_;
  RuntimeStatus runtime_;
  QueueFile queue_file_;
  EngineClock clock_;
  EngineTimings timings_;
  WorkerRunner runner_;

  // Scheduler-thread state (private to the scheduler; tests drive the steps directly).
  std::chrono::steady_clock::time_point last_tick_;
  std::chrono::steady_clock::time_point last_save_;

  // hooks_->wants_prefetch of the current settings; set with the mutex held, read before it.
  std::atomic<bool> prefetch_{false};

  std::jthread scheduler_thread_;
  std::jthread emitter_thread_;
};

// Start-up's hook: register the engine's wake-up with the budget, then start its scheduler and
// then its emitter.
void start_engine_tasks(const std::shared_ptr<Engine>& engine);

// The output-settings check of start: nothing, or the sentence.
Status validate_output_settings(const OutputSettings& output, bool may_replace);

}  // namespace keslo
