/*
 * Carries out the commands given to one tool's job queue: starting, pausing, stopping, cancelling,
 * retrying, removing and reordering jobs, changing settings and shutting down. Commands change the
 * shared `inner` state under the engine mutex and signal worker process groups directly. They
 * leave dirty marks behind for the page's updates and the queue file, and those that may give the
 * scheduler new work wake it after unlocking. Stopped or cancelled workers stay in `in_flight`
 * with a kill reason that decides how their jobs end; shutdown instead empties that map itself and
 * writes the queue at once.
 */
#include "engine/engine.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "analytics/analytics.h"
#include "engine/job_runner.h"
#include "output/output_commit.h"

namespace keslo {

// A negative count cast straight to unsigned would turn into a huge time, hence the clamp to 0.
std::uint64_t EngineClock::system_wall_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Suffix mode needs no check. Folder mode uses stat, which follows symbolic links, so a link to a
// directory passes while a plain file is refused. The answer holds only for the moment of the
// call, as the folder can disappear later.
Status validate_output_settings(const OutputSettings& output, bool may_replace) {
  switch (output.outputMode) {
    case OutputMode::suffix:
      return {};
    case OutputMode::folder: {
      if (!output.outputDir) return error("Choose an output folder first.");
      struct stat st;
      if (::stat(output.outputDir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return error("Output folder does not exist: " + path_text(*output.outputDir));
      }
      return {};
    }
    case OutputMode::replace:
      if (may_replace) return {};
      return error("This tool can't replace the original file.");
  }
  return {};
}

// The constructor is private, which rules out std::make_shared, so the object is built with new
// and handed straight to its shared_ptr.
std::shared_ptr<Engine> Engine::create(EngineParts parts) {
  return std::shared_ptr<Engine>(new Engine(std::move(parts)));
}

Engine::Engine(EngineParts parts)
    : hooks_(std::move(parts.hooks)),
      shared_(std::move(parts.shared)),
      sink_(std::move(parts.sink)),
      runtime_(std::move(parts.runtime)),
      queue_file_(std::move(parts.queue_path)),
      clock_(std::move(parts.clock)),
      timings_(parts.timings),
      runner_(parts.runner ? std::move(parts.runner) : WorkerRunner(run_job_worker)) {
  // A missing budget or wake lock is replaced by one of the engine's own, because budget() and
  // wake_lock() dereference these pointers without a check.
  if (!shared_.budget) shared_.budget = std::make_shared<WorkBudget>();
  if (!shared_.wake_lock) shared_.wake_lock = std::make_shared<WakeLock>();
  inner.jobs = JobList(std::move(parts.restored.jobs));
  inner.settings = parts.restored.settings ? std::move(*parts.restored.settings) : ToolSettings::defaults(hooks_->id());
  inner.next_id = parts.restored.next_id;
  inner.state = parts.restored.state;
  // Every engine's first emitter pass tells the page its state and settings.
  inner.meta_dirty = true;
  if (parts.queue_file_passed_over) queue_file_.keep_unreadable_before_first_save();
  // Finished jobs journaled after the last save were laid over the file's: the first save
  // writes them into it.
  if (queue_file_.journal_has_lines()) inner.queue_dirty = true;
  // Must follow the assignment of `inner.settings`, which it reads.
  prefetch_ = hooks_->wants_prefetch(inner.settings);
  // Both intervals are counted from construction, so the first tick and the first save check are
  // not due immediately.
  last_tick_ = last_save_ = clock_.monotonic();
}

Engine::~Engine() {
  // The last handle may go with a task's own thread; a thread cannot wait for itself.
  for (auto* t : {&scheduler_thread_, &emitter_thread_}) {
    // Detaching leaves the std::jthread unjoinable, so its destructor skips the join. A thread
    // that is not the caller is still asked to stop and joined when its member is destroyed.
    if (t->joinable() && t->get_id() == std::this_thread::get_id()) t->detach();
  }
}

std::string_view Engine::tool_id() const { return name_of(hooks_->id()); }

RuntimeStatus Engine::runtime_status() const {
  std::shared_lock lock(runtime_mutex_);
  return runtime_;
}

void Engine::kill_worker(InFlightWorker& worker) {
  // SIGCONT first, so that a stopped group dies at once. A group already gone is no error.
  (void)kill_group(worker.pgid, SIGCONT);
  (void)kill_group(worker.pgid, SIGKILL);
}

Status Engine::validate_output_settings(const OutputSettings& output) const {
  return keslo::validate_output_settings(output, hooks_->output_spec().may_replace);
}

// Also resumes a paused queue. The runtime status is copied before the mutex is taken, as the lock
// order demands. The checks come before the first change, so a refused start keeps the old state
// and the old fatal message.
Status Engine::start() {
  RuntimeStatus runtime = runtime_status();
  if (!runtime) return error(runtime.error());
  {
    std::lock_guard lock(mutex);
    if (Status own = hooks_->start_check(inner.settings); !own) return own;
    if (Status out = validate_output_settings(inner.settings.output); !out) return out;
    inner.fatal.reset();
    hooks_->reset_prefetch();
    if (inner.state == EngineState::paused) {
      for (auto& [id, worker] : inner.in_flight) {
        // Only groups that pause() managed to stop are continued; the others kept running and
        // their jobs still have the right status.
        if (!worker.stopped) continue;
        (void)kill_group(worker.pgid, SIGCONT);
        worker.stopped = false;
        if (Job* job = inner.jobs.find(id)) job->status = JobStatus::running;
        inner.mark_dirty(id);
      }
    }
    inner.state = EngineState::running;
    inner.meta_dirty = true;
    inner.queue_dirty = true;
  }
  wake();
  return {};
}

// Does nothing unless the engine is running, so a second pause or a pause while idle has no
// effect. Workers stay in `in_flight` with their progress intact, and start() continues them.
void Engine::pause() {
  std::lock_guard lock(mutex);
  if (inner.state != EngineState::running) return;
  inner.state = EngineState::paused;
  for (auto& [id, worker] : inner.in_flight) {
    if (worker.stopped) continue;
    if (!kill_group(worker.pgid, SIGSTOP)) continue;  // not delivered: it keeps running
    worker.stopped = true;
    if (Job* job = inner.jobs.find(id)) job->status = JobStatus::paused;
    inner.mark_dirty(id);
  }
  wake_lock().set_holder(this, false);
  inner.meta_dirty = true;
  inner.queue_dirty = true;
}

// The workers are killed but their entries stay in `in_flight`: the runner removes each one and
// gives its units back when the process has ended. Until then is_busy() still returns true.
void Engine::stop() {
  std::lock_guard lock(mutex);
  inner.state = EngineState::idle;
  for (auto& [id, worker] : inner.in_flight) {
    // A job cancelled or stalled a moment ago ends as that; only the others go back to the queue.
    if (!worker.kill_reason) worker.kill_reason = KillReason::stop;
    kill_worker(worker);
  }
  wake_lock().set_holder(this, false);
  inner.meta_dirty = true;
  inner.queue_dirty = true;
}

void Engine::cancel_jobs(const std::vector<std::uint64_t>& ids) {
  std::lock_guard lock(mutex);
  for (auto id : ids) {
    if (auto it = inner.in_flight.find(id); it != inner.in_flight.end()) {
      // Overwrites an earlier reason, so a job cancelled just after stop() ends as cancelled and
      // does not go back to the queue.
      it->second.kill_reason = KillReason::cancel;
      kill_worker(it->second);
    } else if (Job* job = inner.jobs.find(id); job && job->status == JobStatus::queued) {
      job->status = JobStatus::cancelled;
      job->message = "Cancelled";
      inner.mark_dirty(id);
    }
  }
  inner.queue_dirty = true;
}

void Engine::retry_jobs(const std::vector<std::uint64_t>& ids) {
  {
    std::lock_guard lock(mutex);
    for (auto id : ids) {
      Job* job = inner.jobs.find(id);
      // Unknown ids and jobs still queued or active are skipped, so a retry cannot reset a job
      // under its running worker.
      if (!job || !is_finished(job->status)) continue;
      reset_for_retry(*job);
      inner.mark_dirty(id);
    }
    inner.queue_dirty = true;
  }
  wake();
}

// The ids are collected first and the lock released, because retry_jobs takes the same
// non-recursive mutex. It checks each job again, which covers changes made in between.
void Engine::retry_failed() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(mutex);
    for (const Job& job : inner.jobs) {
      if (job.status == JobStatus::failed) ids.push_back(job.id);
    }
  }
  retry_jobs(ids);
}

// The mutex must be held. Active jobs are left alone, and so is a job that still has an
// `in_flight` entry whatever its status says. The set drops repeated ids while `order` keeps the
// caller's sequence: for 7, 7, 9 with 9 running, only 7 is removed and reported once.
void Engine::remove_jobs_locked(const std::vector<std::uint64_t>& ids) {
  std::vector<std::uint64_t> order;
  std::unordered_set<std::uint64_t> going;
  for (auto id : ids) {
    const Job* job = inner.jobs.find(id);
    if (!job || is_active(job->status) || inner.in_flight.count(id)) continue;
    if (going.insert(id).second) order.push_back(id);
  }
  if (!going.empty()) {
    (void)inner.jobs.erase_if([&](const Job& job) { return going.count(job.id) != 0; });
    for (auto id : order) {
      inner.logs.erase(id);
      inner.dirty.erase(id);
      inner.removed.push_back(id);
    }
  }
  inner.queue_dirty = true;
}

void Engine::remove_jobs(const std::vector<std::uint64_t>& ids) {
  std::lock_guard lock(mutex);
  remove_jobs_locked(ids);
}

// A job that becomes active between the two locks survives, since the removal tests each id
// afresh.
void Engine::clear_jobs(const std::vector<JobStatus>& statuses) {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(mutex);
    for (const Job& job : inner.jobs) {
      if (std::find(statuses.begin(), statuses.end(), job.status) != statuses.end()) ids.push_back(job.id);
    }
  }
  remove_jobs(ids);
}

// Moves the queued jobs among `ids` to the front in the order given. With A, B, C, D all queued,
// the ids C, A give C, A, B, D: C goes to place 0, then A to place 1. `insert` is the next free
// front place and grows only when a job is placed.
void Engine::prioritize_jobs(const std::vector<std::uint64_t>& ids) {
  std::lock_guard lock(mutex);
  std::size_t insert = 0;
  for (auto id : ids) {
    std::ptrdiff_t pos = inner.jobs.position(id);
    if (pos < 0 || inner.jobs.all()[static_cast<std::size_t>(pos)].status != JobStatus::queued) continue;
    // An id given twice keeps the place it was given first.
    if (static_cast<std::size_t>(pos) < insert) continue;
    inner.jobs.move_to(static_cast<std::size_t>(pos), insert);
    ++insert;
  }
  inner.queue_dirty = true;
  // One move shifts the places of other jobs too, so marking just the named ones would not be
  // enough.
  inner.mark_all_dirty();
}

// Copies the state under the lock and builds the JSON after releasing it, so a long list holds up
// the engine only for the copy. snapshot_text() makes the opposite trade: no copy of the jobs, but
// the text is written with the lock held.
nlohmann::json Engine::get_snapshot() {
  EngineMeta meta;
  std::vector<Job> jobs;
  {
    std::lock_guard lock(mutex);
    meta = {inner.state, inner.fatal, inner.settings};
    jobs = inner.jobs.all();
  }
  return snapshot_value(meta, jobs);
}

JsonText Engine::snapshot_text() {
  std::lock_guard lock(mutex);
  return keslo::snapshot_text(EngineMeta{inner.state, inner.fatal, inner.settings}, inner.jobs);
}

std::vector<std::string> Engine::job_log(std::uint64_t id) {
  std::lock_guard lock(mutex);
  auto it = inner.logs.find(id);
  return it == inner.logs.end() ? std::vector<std::string>{} : it->second.lines();
}

Status Engine::merge_reorder(std::uint64_t group, const std::vector<std::filesystem::path>& paths) {
  std::lock_guard lock(mutex);
  return hooks_->merge_reorder(inner, group, paths);
}

Status Engine::merge_move(std::uint64_t source, std::optional<std::uint64_t> target,
                          const std::vector<std::filesystem::path>& paths) {
  std::lock_guard lock(mutex);
  return hooks_->merge_move(inner, source, target, paths);
}

Status Engine::merge_set_output(std::uint64_t group, std::optional<std::filesystem::path> target) {
  std::lock_guard lock(mutex);
  return hooks_->merge_set_output(inner, group, std::move(target));
}

// The value is parsed before the lock is taken, and a parse error leaves the current settings
// untouched. `prefetch_` is updated in the same locked section so that it matches the settings
// just stored.
Status Engine::set_settings(const nlohmann::json& value) {
  auto settings = ToolSettings::over_defaults(hooks_->id(), value);
  if (!settings) return error("Invalid settings: " + settings.error());
  {
    std::lock_guard lock(mutex);
    settings->normalize();
    inner.settings = std::move(*settings);
    inner.queue_dirty = true;
    prefetch_ = hooks_->wants_prefetch(inner.settings);
    hooks_->reset_prefetch();
  }
  wake();
  return {};
}

bool Engine::is_busy() {
  std::lock_guard lock(mutex);
  return !inner.in_flight.empty();
}

void Engine::shutdown() {
  std::uint64_t seq;
  Result<std::string> text = error("");
  {
    std::lock_guard lock(mutex);
    inner.shutting_down = true;
    auto workers = std::move(inner.in_flight);
    // A moved-from map is only guaranteed to be valid, not empty, so it is cleared explicitly.
    inner.in_flight.clear();
    for (auto& [id, worker] : workers) {
      kill_worker(worker);
      budget().release(worker.units);
      remove_job_partials(worker.plan);
      if (Job* job = inner.jobs.find(id)) {
        requeue_job(*job);
        // The interrupted run does not count as an attempt: 2 goes back to 1, and 0 stays 0.
        if (job->attempts > 0) job->attempts -= 1;
      }
    }
    wake_lock().set_holder(this, false);
    // Number and text are taken under one lock, so a higher number means a later state. The write
    // itself waits until the mutex is released, as the save lock may not be taken under it.
    seq = queue_file_.next_sequence();
    text = inner.queue_text();
  }
  (void)save_text(seq, text);
}

bool Engine::save_text(std::uint64_t seq, const Result<std::string>& text) {
  if (!text) return false;  // a path that cannot be written; the previous file stays
  return queue_file_.save(seq, *text).ok();
}

void Engine::set_runtime_status(RuntimeStatus status) {
  {
    std::unique_lock lock(runtime_mutex_);
    runtime_ = std::move(status);
  }
  wake();
}

// The status must already be final when this is called, because an unfinished job is ignored.
void Engine::record_job_usage(std::uint64_t job_id) {
  Analytics* usage = analytics();
  if (!usage) return;
  const Job* job = inner.jobs.find(job_id);
  if (!job || !is_finished(job->status)) return;
  for (const AnalyticsEvent& event : job_usage_events(tool_id(), *job, hooks_->redaction_on(*job, inner.settings))) {
    usage->record(event);
  }
}

// An unknown id is ignored. Usage is recorded last, once the status and finish time it may report
// are in place.
void Engine::finish_job(std::uint64_t job_id, JobStatus status, JobErrorKind kind, std::string message) {
  Job* job = inner.jobs.find(job_id);
  if (!job) return;
  job->status = status;
  job->errorKind = kind;
  job->message = std::move(message);
  job->finishedAt = now_ms();
  inner.queue_dirty = true;
  record_job_usage(job_id);
}

void start_engine_tasks(const std::shared_ptr<Engine>& engine) {
  // Registered before the threads start, so units freed during their first pass can already wake
  // this engine.
  engine->budget().register_waiter(engine->wake_handle());
  engine->start_tasks();
}

}  // namespace keslo
