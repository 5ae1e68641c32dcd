// The scheduler: the only place where workers are started. Each round counts active time and
// kills stalled workers, saves the queue file when it changed, and starts queued jobs within the
// tool's parallel limit and the shared work budget.
#include <signal.h>

#include <thread>

#include "engine/engine.h"
#include "output/output_commit.h"
#include "platform/fs.h"

namespace keslo {

// Adds the time since the last tick to each running job. A call that comes too early leaves
// last_tick_ alone, so its time is counted by a later tick.
void Engine::scheduler_tick(std::chrono::steady_clock::time_point now) {
  if (now - last_tick_ < timings_.tick) return;
  auto elapsed = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_tick_).count()));
  {
    std::lock_guard lock(mutex);
    // Minutes to milliseconds, widened before multiplying: 2 minutes give 120000. A setting of 0
    // turns the stall check off.
    const std::uint64_t stall_ms = std::uint64_t{inner.settings.run.stallTimeoutMin} * 60'000;
    for (auto& [id, worker] : inner.in_flight) {
      // Paused workers gain no active time, so a long pause cannot look like a stall. A worker
      // already being killed keeps its first reason.
      if (worker.stopped || worker.kill_reason) continue;
      Job* job = inner.jobs.find(id);
      if (!job || job->status != JobStatus::running) continue;
      job->activeMs += elapsed;
      inner.mark_dirty(id);
      if (stall_ms == 0) continue;
      // Measured in active time, not clock time. With the last output at activeMs 40000 and a
      // limit of 120000, the worker is killed once activeMs passes 160000. The comparison keeps
      // the unsigned subtraction from wrapping when activeMs is the lower value.
      std::uint64_t quiet = job->activeMs > worker.last_activity_ms ? job->activeMs - worker.last_activity_ms : 0;
      if (quiet > stall_ms) {
        // Stored under the mutex that the runner needs before it judges the end, so the exit is
        // read as a timeout and not as the tool's own result.
        worker.kill_reason = KillReason::stall;
        kill_worker(worker);
      }
    }
  }
  last_tick_ = now;
}

// Returns true only when a save succeeded. last_save_ moves even if nothing was dirty, so the
// interval limits the checks as well as the writes.
bool Engine::scheduler_save(std::chrono::steady_clock::time_point now) {
  if (now - last_save_ < timings_.save) return false;
  last_save_ = now;
  std::uint64_t seq = 0;
  Result<std::string> text = error("");
  {
    std::lock_guard lock(mutex);
    if (!inner.queue_dirty) return false;
    // Cleared in the same locked step that takes the sequence number and the text. A change made
    // while the file is being written sets the flag again and goes into a later save, and sequence
    // numbers follow the order of the states they describe.
    inner.queue_dirty = false;
    seq = queue_file_.next_sequence();
    text = inner.queue_text();
  }
  if (save_text(seq, text)) return true;
  // Nothing is reported; the next save check tries again.
  std::lock_guard lock(mutex);
  inner.queue_dirty = true;
  return false;
}

bool Engine::may_start_jobs() {
  std::lock_guard lock(mutex);
  return inner.state == EngineState::running && !inner.shutting_down && inner.has_queued();
}

// Starts what may be started, then decides whether the run is over. The mutex is taken anew after
// the prefetch, so the state is checked again under it.
void Engine::scheduler_pass() {
  RuntimeStatus runtime = runtime_status();
  // What may wait for the user is done before the mutex, so that commands still get answers.
  if (prefetch_ && may_start_jobs()) hooks_->prefetch();
  bool run_ended = false;
  {
    std::lock_guard lock(mutex);
    if (inner.state != EngineState::running || inner.shutting_down) return;
    // Without a runtime the whole queue pauses with the reason in `fatal`; the queued jobs keep
    // their status instead of failing one by one.
    if (!runtime) {
      inner.fatal = runtime.error();
      inner.state = EngineState::paused;
      inner.meta_dirty = true;
      return;
    }
    start_queued_jobs(*runtime);
    bool holding = !inner.in_flight.empty();
    // Both conditions are needed: a job may be queued with nothing in flight when the shared
    // budget gave no units, and the run then has to stay open.
    if (!holding && !inner.has_queued()) {
      inner.state = EngineState::idle;
      inner.meta_dirty = true;
      inner.finished = true;
      inner.queue_dirty = true;
      run_ended = true;
    }
    wake_lock().set_holder(this, holding);
  }
  // The last job's update, the idle state and "finished" go out now, in that order.
  if (run_ended) wake_emitter();
}

// Starts jobs strictly in queue order. When the budget refuses the first queued job the pass ends,
// so a smaller job further down does not overtake it.
void Engine::start_queued_jobs(const WorkerRuntime& runtime) {
  const std::size_t limit = hooks_->parallel_limit(inner.settings);
  // Jobs before the cursor cannot become queued during the pass: the mutex is held throughout.
  std::size_t cursor = 0;
  while (inner.state == EngineState::running) {
    if (inner.in_flight.size() >= limit) return;
    const auto& jobs = inner.jobs.all();
    while (cursor < jobs.size() && jobs[cursor].status != JobStatus::queued) ++cursor;
    if (cursor >= jobs.size()) return;
    const Job& job = jobs[cursor];
    auto grant = budget().try_acquire(hooks_->budget_units(job, inner.settings));
    if (!grant.granted) return;
    std::uint64_t id = job.id;
    // Marked before the start because the job changes either way, to running or to an early end.
    inner.mark_dirty(id);
    start_one_job(id, grant.units, runtime);
  }
}

// Called with the mutex held and the units already acquired. Every early end has to go through
// end_early, which gives the units back; once the worker is in flight, its record carries them and
// the runner releases them.
void Engine::start_one_job(std::uint64_t id, std::uint32_t units, const WorkerRuntime& runtime) {
  // A copy, so the checks and hooks below see the job as it was when picked; changes go through
  // `running` further down.
  const Job job = *inner.jobs.find(id);
  const ToolSettings& settings = inner.settings;
  auto end_early = [&](JobStatus status, JobErrorKind kind, std::string message) {
    finish_job(id, status, kind, std::move(message));
    budget().release(units);
  };

  for (const auto& path : job.input_files()) {
    if (is_regular_file_followed(path)) continue;
    if (job.inputs.empty()) {
      end_early(JobStatus::failed, JobErrorKind::missing_input, "Input file no longer exists");
    } else {
      end_early(JobStatus::failed, JobErrorKind::missing_input,
                "Source file no longer exists: " + path_text(path.filename()));
    }
    return;
  }

  if (auto refusal = hooks_->check_before_planning(job, settings)) {
    end_early(refusal->status, refusal->kind, std::move(refusal->message));
    return;
  }

  // No job is excepted, so the planned outputs of all workers in flight are reserved.
  const ReservedPaths reserved = reserved_by_others(inner, std::nullopt);

  PlanResult planned = hooks_->plan(job, settings, reserved);
  if (auto* skip = std::get_if<OutputSkip>(&planned)) {
    end_early(JobStatus::skipped, JobErrorKind::output_exists,
              "Output already exists: " + path_text(skip->existing.filename()));
    return;
  }
  if (auto* err = std::get_if<Error>(&planned)) {
    end_early(JobStatus::failed, JobErrorKind::output_error, err->message);
    return;
  }
  InFlightWorker worker;
  worker.plan = std::get<OutputPlan>(std::move(planned));
  worker.units = units;

  if (Status made = create_output_dirs(worker.plan); !made) {
    end_early(JobStatus::failed, JobErrorKind::output_error, "Cannot write output folder: " + made.error());
    return;
  }

  Result<nlohmann::json> built = hooks_->worker_request(job, settings, worker.plan);
  if (!built) {
    remove_job_partials(worker.plan);
    end_early(JobStatus::failed, JobErrorKind::output_error, built.error());
    return;
  }
  nlohmann::json& request = *built;
  if (auto refusal = hooks_->before_start(job, settings, request, worker)) {
    remove_job_partials(worker.plan);
    end_early(refusal->status, refusal->kind, std::move(refusal->message));
    return;
  }

  // Up to here a failure has only files and units to undo; after a successful spawn there is also
  // a process that somebody must reap.
  auto child = spawn_process(worker_spawn_options(runtime));
  if (!child) {
    remove_job_partials(worker.plan);
    end_early(JobStatus::failed, JobErrorKind::crashed, start_failure_message(hooks_->gerund(), child.error()));
    return;
  }

  Job& running = *inner.jobs.find(id);
  begin_attempt(running, now_ms());
  inner.append_log(id, attempt_log_line(running.attempts, running.input));
  inner.append_log(id, output_log_line(worker.plan.output));
  inner.queue_dirty = true;
  // The pid must be in the record before it enters the map, because the runner accepts a record
  // only when its pid matches its own. The runner cannot look before this pass releases the mutex.
  worker.pgid = child->pid;
  inner.in_flight.insert_or_assign(id, std::move(worker));

  try {
    // The thread is detached and holds a shared pointer, which keeps the engine alive until the
    // runner returns.
    std::thread([engine = shared_from_this(), id, process = std::move(*child), text = payload_text(request),
                 runner = runner_]() mutable {
      try {
        runner(std::move(engine), id, std::move(process), std::move(text));
      } catch (...) {
        // Nothing may escape a runner thread; the job stays in flight until shutdown.
      }
    }).detach();
  } catch (...) {
    // No thread for the runner: nobody would ever reap the worker, so end it here.
    auto node = inner.in_flight.extract(id);
    InFlightWorker& lost = node.mapped();
    // Kill, wait, then remove: the partial files go only after the worker has been waited for, so
    // it does not write them again.
    kill_worker(lost);
    (void)wait_process(lost.pgid);
    remove_job_partials(lost.plan);
    end_early(JobStatus::failed, JobErrorKind::crashed, start_failure_message(hooks_->gerund(), "no thread"));
  }
}

void Engine::scheduler_loop(std::stop_token stop) {
  // Starting both clocks at the present keeps the first tick from counting time before the loop
  // began.
  last_tick_ = last_save_ = clock_.monotonic();
  auto guarded = [](auto&& step) {
    try {
      step();
    } catch (...) {
      // A failed step is tried again on the next round; the scheduler never ends.
    }
  };
  guarded([&] { scheduler_pass(); });
  while (!stop.stop_requested()) {
    wake_->wait_until(std::chrono::steady_clock::now() + timings_.wait, stop);
    if (stop.stop_requested()) return;
    auto now = clock_.monotonic();
    // Each step is guarded on its own, so a failed save does not prevent new starts in the same
    // round.
    guarded([&] { scheduler_tick(now); });
    guarded([&] { scheduler_save(now); });
    guarded([&] { scheduler_pass(); });
  }
}

// Calling it again while the threads exist does nothing. Each thread owns a reference to the
// engine, so the engine is not destroyed before the loops have ended.
void Engine::start_tasks() {
  if (!scheduler_thread_.joinable()) {
    scheduler_thread_ = std::jthread([self = shared_from_this()](std::stop_token st) { self->scheduler_loop(st); });
  }
  if (!emitter_thread_.joinable()) {
    emitter_thread_ = std::jthread([self = shared_from_this()](std::stop_token st) { self->emitter_loop(st); });
  }
}

// The caller must not hold the engine mutex: a loop may need it to finish its current step, and
// the join would then wait forever. The stop request also interrupts the timed waits.
void Engine::end_tasks() {
  for (auto* t : {&scheduler_thread_, &emitter_thread_}) {
    if (!t->joinable()) continue;
    t->request_stop();
    t->join();
  }
}

}  // namespace keslo
