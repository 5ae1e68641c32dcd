/*
 * Keeps the queue state consistent while the caller holds the engine mutex. Removing a job or
 * giving a group new files leaves marks that the emitter later turns into events and the scheduler
 * into a save. The in-flight map serves both the records in the queue file and the paths a new
 * plan has to avoid.
 */
#include "engine/engine_inner.h"

#include <sys/stat.h>

#include "output/output_commit.h"

namespace keslo {

void EngineInner::mark_all_dirty() {
  for (const Job& job : jobs) dirty.insert(job.id);
}

// An unknown id changes nothing. A worker in flight keeps its record: when its process ends, the
// runner finds no job and only removes the partial files.
bool EngineInner::remove_job(std::uint64_t id) {
  if (!jobs.erase(id)) return false;
  logs.erase(id);
  dirty.erase(id);
  removed.push_back(id);
  return true;
}

bool EngineInner::has_queued() const {
  for (const Job& job : jobs) {
    if (job.status == JobStatus::queued) return true;
  }
  return false;
}

std::vector<InFlightV2> EngineInner::in_flight_records() const {
  std::vector<InFlightV2> records;
  records.reserve(in_flight.size());
  for (const auto& [id, worker] : in_flight) {
    // A pgid of -1 is stored as 0; cast directly it would become 4294967295.
    records.push_back({static_cast<std::uint32_t>(worker.pgid > 0 ? worker.pgid : 0), partial_paths(worker.plan)});
  }
  return records;
}

Result<std::string> EngineInner::queue_text() const {
  return write_persisted_json(settings, jobs.all(), next_id, state, in_flight_records());
}

void requeue_job(Job& job) {
  job.status = JobStatus::queued;
  clear_run_traces(job);
}

std::string start_failure_message(std::string_view gerund, std::string_view cause) {
  return "Could not start the " + std::string(gerund) + " worker: " + std::string(cause);
}

void set_group_inputs(EngineInner& inner, std::uint64_t group, std::vector<std::filesystem::path> paths) {
  if (paths.empty()) {
    if (inner.remove_job(group)) inner.queue_dirty = true;
    return;
  }
  Job* job = inner.jobs.find(group);
  if (!job) return;
  std::uint64_t size = 0;
  for (const auto& p : paths) {
    struct stat st;
    // A file that cannot be read adds nothing to the size but stays in the inputs.
    if (::stat(p.c_str(), &st) == 0) size += static_cast<std::uint64_t>(st.st_size);
  }
  job->sizeBytes = size;
  job->input = paths.front();
  job->inputs = std::move(paths);
  if (is_finished(job->status)) requeue_job(*job);
  inner.mark_dirty(group);
  inner.queue_dirty = true;
}

ReservedPaths reserved_by_others(const EngineInner& inner, std::optional<std::uint64_t> except) {
  ReservedPaths reserved;
  for (const auto& [id, worker] : inner.in_flight) {
    // With no `except` the comparison is never true, so every worker's paths are reserved.
    if (id == except) continue;
    for (const auto& out : worker.plan.outputs) reserved.insert(out.path);
    if (worker.plan.output_dir) reserved.insert(*worker.plan.output_dir);
  }
  return reserved;
}

}  // namespace keslo
