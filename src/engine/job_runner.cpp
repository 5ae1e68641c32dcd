#include "engine/job_runner.h"

#include <sys/stat.h>

#include <utility>

#include "engine/engine.h"
#include "engine/worker_io.h"
#include "engine/worker_protocol.h"
#include "model/unicode.h"
#include "output/output_commit.h"
#include "round_trip/matter_store.h"

namespace keslo {
namespace {

// The worker's record while it is still this worker's: a record under the same job id that
// another process holds is never touched.
InFlightWorker* live_worker(EngineInner& in, std::uint64_t id, pid_t pid) {
  auto it = in.in_flight.find(id);
  if (it == in.in_flight.end() || it->second.pgid != pid) return nullptr;
  return &it->second;
}

void on_stdout_line(Engine& engine, std::uint64_t id, pid_t pid, std::string line) {
  // Parsing needs no lock; a long line must not hold up the engine's other work.
  StdoutLine parsed = parse_stdout_line(line);
  std::vector<std::string> log;

  std::lock_guard lock(engine.mutex);
  EngineInner& in = engine.inner;
  InFlightWorker* worker = live_worker(in, id, pid);
  Job* job = worker ? in.jobs.find(id) : nullptr;
  if (!job) return;
  worker->last_activity_ms = job->activeMs;
  in.mark_dirty(id);
  switch (parsed.kind) {
    case StdoutLine::Kind::plain_text:
      in.append_log(id, std::move(line));
      return;
    case StdoutLine::Kind::ignored:
      return;
    case StdoutLine::Kind::message:
      break;
  }
  const ToolHooks& hooks = engine.hooks();
  apply_worker_message(
      parsed.message, [&](std::string_view stage) { return hooks.progress_band(stage); }, *job, worker->report,
      log);
  for (auto& l : log) in.append_log(id, std::move(l));
}

void on_stderr_line(Engine& engine, std::uint64_t id, pid_t pid, std::string line) {
  if (is_blank(line)) return;
  std::lock_guard lock(engine.mutex);
  EngineInner& in = engine.inner;
  InFlightWorker* worker = live_worker(in, id, pid);
  Job* job = worker ? in.jobs.find(id) : nullptr;
  if (job) {
    worker->last_activity_ms = job->activeMs;
    worker->report.add_tail(line);
  }
  in.append_log(id, stderr_log_line(line));
}

void uncount_attempt(Job& job) {
  if (job.attempts > 0) job.attempts -= 1;
}

// The outcome becomes the job's final state (engine mutex held).
void apply_outcome(Engine& engine, std::uint64_t id, Job& job, InFlightWorker& worker, JobOutcome outcome) {
  EngineInner& in = engine.inner;
  if (outcome.is_done()) {
    // The worker's record has left in_flight already: every record still there is another's.
    outcome = engine.hooks().complete(std::move(outcome), job, worker, in.settings,
                                      reserved_by_others(in, id));
  }
  // The completion step may have replaced the plan.
  const OutputPlan& plan = worker.plan;
  if (outcome.is_done() && worker.matter) {
    if (!worker.report.mapping) {
      outcome = JobOutcome::failed("The worker returned no codes", JobErrorKind::output_error, true);
    } else if (Status stored = store_round_trip_codes(worker.matter->id, *worker.report.mapping); !stored) {
      outcome = JobOutcome::failed(stored.error(), JobErrorKind::output_error, true);
    }
  }
  std::optional<std::string> note;
  if (outcome.is_done()) {
    CommitResult committed = commit_outputs(plan, job.input);
    if (committed) {
      note = *committed;
    } else {
      outcome = JobOutcome::failed(committed.error(), JobErrorKind::output_error, true);
    }
  }

  if (auto* done = std::get_if<JobOutcome::Done>(&outcome.value)) {
    job.status = JobStatus::done;
    job.progress = 1;
    job.output = plan.output;
    job.outputs = plan.partial_dir ? copy_output_paths(plan.outputs) : std::vector<std::filesystem::path>{};
    job.outputSize = total_output_size(plan.outputs);
    job.errorKind.reset();
    job.message = done->message ? done->message : note;
    job.extra = done->extra;
  } else if (auto* skipped = std::get_if<JobOutcome::Skipped>(&outcome.value)) {
    remove_job_partials(plan);
    job.status = JobStatus::skipped;
    job.errorKind = skipped->kind;
    job.message = skipped->message;
    job.extra = skipped->extra;
  } else if (auto* missing = std::get_if<JobOutcome::MissingComponent>(&outcome.value)) {
    remove_job_partials(plan);
    requeue_job(job);
    uncount_attempt(job);
    job.message = missing->message;
    if (in.state == EngineState::running) in.state = EngineState::paused;
    in.fatal = missing->message;
    in.meta_dirty = true;
  } else if (auto* failed = std::get_if<JobOutcome::Failed>(&outcome.value)) {
    remove_job_partials(plan);
    in.append_log(id, failed_log_line(failed->message));
    if (failed->retryable && job.attempts <= in.settings.run.maxRetries) {
      requeue_job(job);
      job.message = retrying_message(failed->message);
    } else {
      job.status = JobStatus::failed;
      job.errorKind = failed->kind;
      job.message = failed->message;
    }
  }
}

}  // namespace

std::optional<std::uint64_t> total_output_size(const std::vector<PlannedOutput>& outputs) {
  std::optional<std::uint64_t> total;
  for (const auto& output : outputs) {
    if (output.is_sidecar) continue;
    struct stat st;
    if (::stat(output.path.c_str(), &st) != 0) continue;
    total = total.value_or(0) + static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

namespace {

// How the process ended; a wait that fails counts as a process that left no status.
ExitStatus wait_for_end(pid_t pid) {
  Result<ExitStatus> waited = wait_process(pid);
  return waited ? *waited : ExitStatus{};
}

// The worker's record, out of in_flight; none when shutdown has handled the worker already or
// the record under that id is another process's.
std::optional<InFlightWorker> take_record(EngineInner& in, std::uint64_t id, pid_t pid) {
  auto it = in.in_flight.find(id);
  if (it == in.in_flight.end() || it->second.pgid != pid) return std::nullopt;
  return std::move(in.in_flight.extract(it).mapped());
}

// The worker's units go back (which wakes every engine); the job and the queue have changed.
void give_back(Engine& engine, std::uint64_t id, const InFlightWorker& worker) {
  engine.budget().release(worker.units);
  engine.inner.mark_dirty(id);
  engine.inner.queue_dirty = true;
}

// What the end means: stop and cancel settle the job here; a stall is a failure of its own;
// any other end is the tool's to judge.
std::optional<JobOutcome> judge_end(Engine& engine, Job& job, const InFlightWorker& worker, const ExitStatus& end) {
  if (!worker.kill_reason) return engine.hooks().outcome(make_worker_exit(worker.report, end), job, worker);
  switch (*worker.kill_reason) {
    case KillReason::stop:
      remove_job_partials(worker.plan);
      requeue_job(job);
      uncount_attempt(job);
      return std::nullopt;
    case KillReason::cancel:
      remove_job_partials(worker.plan);
      job.status = JobStatus::cancelled;
      job.message = "Cancelled";
      return std::nullopt;
    case KillReason::stall:
      return JobOutcome::failed(
          "No progress for " + std::to_string(engine.inner.settings.run.stallTimeoutMin) + " min — stopped",
          JobErrorKind::timeout, true);
  }
  return std::nullopt;
}

// Everything after the process ended, under the engine mutex: the units back, then the job's
// final state and its usage; a job removed while its worker ran only loses its partials.
void finish_worker(Engine& engine, std::uint64_t id, InFlightWorker& worker, const ExitStatus& end) {
  give_back(engine, id, worker);
  Job* job = engine.inner.jobs.find(id);
  if (!job) {
    remove_job_partials(worker.plan);
    return;
  }
  job->finishedAt = engine.now_ms();
  job->stage.reset();
  if (auto outcome = judge_end(engine, *job, worker, end)) apply_outcome(engine, id, *job, worker, std::move(*outcome));
  engine.record_job_usage(id);
}

}  // namespace

void run_job_worker(std::shared_ptr<Engine> engine, std::uint64_t job_id, ChildProcess child, std::string request) {
  const pid_t pid = child.pid;
  run_worker_conversation(
      std::move(child.stdin_fd), std::move(child.stdout_fd), std::move(child.stderr_fd), request,
      [&](std::string line) { on_stdout_line(*engine, job_id, pid, std::move(line)); },
      [&](std::string line) { on_stderr_line(*engine, job_id, pid, std::move(line)); });
  const ExitStatus end = wait_for_end(pid);
  {
    std::lock_guard lock(engine->mutex);
    if (auto worker = take_record(engine->inner, job_id, pid)) finish_worker(*engine, job_id, *worker, end);
  }
  // After the mutex: the scheduler fills the free place at once.
  engine->wake();
}

}  // namespace keslo
