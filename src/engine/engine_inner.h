#pragma once
// The state of one engine that lives under its mutex (`Engine::mutex`), and the record of one
// worker in flight. Everything here is plain data plus small helpers that keep the marks for the
// emitter and the scheduler consistent; the caller holds the engine mutex.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/job_list.h"
#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/persisted.h"
#include "model/tool_settings.h"
#include "output/output_plan.h"
#include "round_trip/matter_store.h"

namespace keslo {

// Why the engine killed a worker; read by the runner once the process has ended.
enum class KillReason : std::uint8_t {
  stop,    // back to queued, the attempt not counted
  cancel,  // ends cancelled
  stall,   // fails with a timeout; may be retried
};

// One started worker that has not been reaped yet.
struct InFlightWorker {
  pid_t pgid = -1;  // the worker's pid, also its process group id
  std::uint32_t units = 1;  // budget units held; given back once, by whoever reaps or discards it
  bool stopped = false;     // its group is stopped by pause
  std::optional<KillReason> kill_reason;
  OutputPlan plan;
  // The job's activeMs at the worker's last sign of life (the stall watchdog's baseline).
  std::uint64_t last_activity_ms = 0;
  std::optional<Matter> matter;  // code-style redaction (extract only)
  WorkerReport report;           // what the runner gathers: artifacts, tail, done, extra, mapping
};

// A job's log: at most 400 lines, oldest first; kept in memory only.
class JobLog {
 public:
  static constexpr std::size_t kMaxLines = 400;
  void push(std::string line) {
    if (lines_.size() >= kMaxLines) lines_.pop_front();
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const { return {lines_.begin(), lines_.end()}; }
  std::size_t size() const { return lines_.size(); }

 private:
  std::deque<std::string> lines_;
};

struct EngineInner {
  JobList jobs;
  std::unordered_map<std::uint64_t, JobLog> logs;
  std::map<std::uint64_t, InFlightWorker> in_flight;  // job id -> worker
  ToolSettings settings;
  std::optional<std::string> fatal;  // why the queue cannot run; cleared by start
  std::unordered_set<std::uint64_t> dirty;  // jobs for the next "jobs" event
  std::vector<std::uint64_t> removed;       // ids removed since the last "jobs" event
  std::uint64_t next_id = 1;
  EngineState state = EngineState::idle;
  bool meta_dirty = false;     // a "meta" event is due
  bool finished = false;       // a "finished" event is due
  bool queue_dirty = false;    // the queue file must be saved
  bool shutting_down = false;  // set once by shutdown; no worker starts after it

  void mark_dirty(std::uint64_t id) { dirty.insert(id); }
  void mark_all_dirty();
  void append_log(std::uint64_t id, std::string line) { logs[id].push(std::move(line)); }
  // Removes the job (any status) with its log and dirty mark and records its id in `removed`.
  bool remove_job(std::uint64_t id);
  bool has_queued() const;
  // The in-flight records as the queue file stores them.
  std::vector<InFlightV2> in_flight_records() const;
  // The queue file's text; fails only for a path that is not valid UTF-8.
  Result<std::string> queue_text() const;
};

// Back to queued: stage, stageTotal, startedAt and finishedAt cleared; warnings, progress,
// activeMs and stageCurrent 0. The rest (message, outputs, attempts...) is the caller's.
void requeue_job(Job& job);

// The final paths and output folders planned by the workers in flight, except job `except`'s.
ReservedPaths reserved_by_others(const EngineInner& inner, std::optional<std::uint64_t> except);

// A merge group's new file list; an empty list removes the group. A finished group is queued
// again. Reads the files' sizes.
void set_group_inputs(EngineInner& inner, std::uint64_t group, std::vector<std::filesystem::path> paths);

// The tool's texts for worker starts that fail.
std::string start_failure_message(std::string_view gerund, std::string_view cause);

}  // namespace keslo
