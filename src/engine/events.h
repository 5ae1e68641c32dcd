#pragma once
// What an engine tells the window: the snapshot the page fills its copy from, and the three
// events that keep the copy current. Payloads are sorted JSON objects, sent as compact text.
//
//   "engine://{tool}/jobs"      JobsEvent     {"removed": [ids in removal order], "upserts": [jobs in queue order]}
//   "engine://{tool}/meta"      MetaEvent     {"fatal", "settings", "state"}
//   "engine://{tool}/finished"  FinishedEvent {"done", "failed", "skipped"}
//   get_snapshot                EngineSnapshot {"fatal", "jobs" (queue order), "settings", "state"}
//
// With thousands of jobs the payloads are megabytes: the jobs are written as text straight from
// the engine's list (model/job.h append_job_text), never built as JSON values first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/job_list.h"
#include "model/job.h"
#include "model/json_text.h"
#include "model/tool_settings.h"

namespace keslo {

// The engine's way to the page, owned by the engine and built by start-up around the shell.
// Both calls come from the engine's emitter thread with no engine lock held; they must hand the
// work to the window's thread and return at once (the window's thread may be waiting for this
// engine's mutex).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event to the page; failures are ignored. The payload is compact JSON text.
  virtual void emit(const std::string& name, JsonText payload) = 0;
  // Asks for informational user attention for the window labelled "main", when it exists.
  virtual void after_finished() = 0;
};

// "engine://{tool}/{kind}".
std::string event_name(std::string_view tool, std::string_view kind);

// state, fatal and settings, copied under the mutex for "meta" and the snapshot.
struct EngineMeta {
  EngineState state = EngineState::idle;
  std::optional<std::string> fatal;
  ToolSettings settings;
};

// The meta event's value; also the snapshot's fields other than "jobs".
nlohmann::json meta_event_payload(const EngineMeta& meta);
// JSON null when a job cannot be written as JSON text.
nlohmann::json snapshot_value(const EngineMeta& meta, const std::vector<Job>& jobs);

// The payloads as the sinks send them. A job whose path cannot be written as JSON text (not
// valid UTF-8) is left out of a "jobs" event, and makes the whole snapshot "null".
JsonText meta_event_text(const EngineMeta& meta);
JsonText finished_event_text(std::uint64_t done, std::uint64_t failed, std::uint64_t skipped);
JsonText jobs_event_text(const std::vector<const Job*>& upserts, const std::vector<std::uint64_t>& removed);
JsonText snapshot_text(const EngineMeta& meta, const JobList& jobs);

// The jobs of `ids` that are still in the list, in queue order.
std::vector<const Job*> jobs_in_queue_order(const JobList& jobs, const std::unordered_set<std::uint64_t>& ids);

// The text of a JSON value: compact, any invalid UTF-8 replaced (never throws).
std::string payload_text(const nlohmann::json& payload);

}  // namespace keslo
