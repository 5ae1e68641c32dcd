#pragma once
// What an engine tells the window: the snapshot the page fills its copy from, and the three
// events that keep the copy current. Payloads are sorted JSON objects (nlohmann::json).
//
//   "engine://{tool}/jobs"      JobsEvent     {"removed": [ids in removal order], "upserts": [jobs]}
//   "engine://{tool}/meta"      MetaEvent     {"fatal", "settings", "state"}
//   "engine://{tool}/finished"  FinishedEvent {"done", "failed", "skipped"}
//   get_snapshot                EngineSnapshot {"fatal", "jobs" (queue order), "settings", "state"}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/job.h"
#include "model/tool_settings.h"

namespace keslo {

// The engine's way to the page, owned by the engine and built by start-up around the shell.
// Both calls come from the engine's emitter thread with no engine lock held; they must hand the
// work to the window's thread and return at once (the window's thread may be waiting for this
// engine's mutex).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event to the page; failures are ignored.
  virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;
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

void put_engine_state(nlohmann::json& obj, EngineState state);
void json_put_opt_string(nlohmann::json& obj, std::string_view key, const std::optional<std::string>& value);
void put_settings(nlohmann::json& obj, const ToolSettings& settings);
// A job whose path cannot be written as JSON text (not valid UTF-8) is left out.
void put_jobs(nlohmann::json& obj, std::string_view key, const std::vector<Job>& jobs);

nlohmann::json meta_event_payload(const EngineMeta& meta);
nlohmann::json jobs_event_payload(const std::vector<Job>& upserts, const std::vector<std::uint64_t>& removed);
nlohmann::json finished_event_payload(std::uint64_t done, std::uint64_t failed, std::uint64_t skipped);
// JSON null when a job cannot be written as JSON text.
nlohmann::json snapshot_value(const EngineMeta& meta, const std::vector<Job>& jobs);

// The text a sink sends: compact, any invalid UTF-8 replaced (never throws).
std::string payload_text(const nlohmann::json& payload);

}  // namespace keslo
