// Stand-in runner until the worker conversation is wired here: it discards the worker's output,
// reaps it and ends the job by its kill reason or the tool's outcome, without placing outputs.
#include "engine/job_runner.h"

#include "engine/engine.h"
#include "engine/worker_io.h"
#include "output/output_commit.h"

namespace keslo {

void run_job_worker(std::shared_ptr<Engine> engine, std::uint64_t job_id, ChildProcess child, std::string request) {
  run_worker_conversation(std::move(child.stdin_fd), std::move(child.stdout_fd), std::move(child.stderr_fd), request,
                          [](std::string) {}, [](std::string) {});
  auto end = wait_process(child.pid);
  {
    std::lock_guard lock(engine->mutex);
    auto& in = engine->inner;
    auto node = in.in_flight.extract(job_id);
    if (node.empty()) {
      // shutdown discarded the worker
    } else {
      InFlightWorker& worker = node.mapped();
      engine->budget().release(worker.units);
      in.mark_dirty(job_id);
      in.queue_dirty = true;
      Job* job = in.jobs.find(job_id);
      remove_job_partials(worker.plan);
      if (job) {
        job->finishedAt = engine->now_ms();
        job->stage.reset();
        if (worker.kill_reason == KillReason::stop) {
          requeue_job(*job);
          if (job->attempts > 0) job->attempts -= 1;
        } else if (worker.kill_reason == KillReason::cancel) {
          job->status = JobStatus::cancelled;
          job->message = "Cancelled";
        } else {
          ExitStatus status = end ? *end : ExitStatus{};
          JobOutcome outcome = engine->hooks().outcome(make_worker_exit(worker.report, status), *job, worker);
          if (outcome.is_done()) {
            job->status = JobStatus::done;
          } else {
            job->status = JobStatus::failed;
            job->errorKind = JobErrorKind::crashed;
          }
        }
        engine->record_job_usage(job_id);
      }
    }
  }
  engine->wake();
}

}  // namespace keslo
