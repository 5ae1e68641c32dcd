#include "engine/events.h"

#include <condition_variable>

#include "engine/engine.h"

namespace keslo {

std::string event_name(std::string_view tool, std::string_view kind) {
  std::string name = "engine://";
  name.append(tool).append("/").append(kind);
  return name;
}

void put_engine_state(nlohmann::json& obj, EngineState state) { obj["state"] = std::string(name_of(state)); }

void json_put_opt_string(nlohmann::json& obj, std::string_view key, const std::optional<std::string>& value) {
  obj[std::string(key)] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void put_settings(nlohmann::json& obj, const ToolSettings& settings) { obj["settings"] = settings.to_value(); }

void put_jobs(nlohmann::json& obj, std::string_view key, const std::vector<Job>& jobs) {
  nlohmann::json list = nlohmann::json::array();
  for (const Job& job : jobs) {
    if (auto value = job_to_value(job)) list.push_back(std::move(*value));
  }
  obj[std::string(key)] = std::move(list);
}

nlohmann::json meta_event_payload(const EngineMeta& meta) {
  nlohmann::json obj = nlohmann::json::object();
  put_engine_state(obj, meta.state);
  json_put_opt_string(obj, "fatal", meta.fatal);
  put_settings(obj, meta.settings);
  return obj;
}

nlohmann::json jobs_event_payload(const std::vector<Job>& upserts, const std::vector<std::uint64_t>& removed) {
  nlohmann::json obj = nlohmann::json::object();
  put_jobs(obj, "upserts", upserts);
  obj["removed"] = removed;
  return obj;
}

nlohmann::json finished_event_payload(std::uint64_t done, std::uint64_t failed, std::uint64_t skipped) {
  return {{"done", done}, {"failed", failed}, {"skipped", skipped}};
}

nlohmann::json snapshot_value(const EngineMeta& meta, const std::vector<Job>& jobs) {
  nlohmann::json obj = meta_event_payload(meta);
  nlohmann::json list = nlohmann::json::array();
  for (const Job& job : jobs) {
    auto value = job_to_value(job);
    if (!value) return nullptr;
    list.push_back(std::move(*value));
  }
  obj["jobs"] = std::move(list);
  return obj;
}

std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Engine::emit_pass() {
  std::vector<Job> upserts;
  std::vector<std::uint64_t> removed;
  std::optional<EngineMeta> meta;
  std::optional<nlohmann::json> finished;
  {
    std::lock_guard lock(mutex);
    std::unordered_set<std::uint64_t> dirty;
    dirty.swap(inner.dirty);
    upserts.reserve(dirty.size());
    for (auto id : dirty) {
      if (const Job* job = inner.jobs.find(id)) upserts.push_back(*job);
    }
    removed.swap(inner.removed);
    if (inner.meta_dirty) {
      inner.meta_dirty = false;
      meta = EngineMeta{inner.state, inner.fatal, inner.settings};
    }
    if (inner.finished) {
      inner.finished = false;
      std::uint64_t done = 0, failed = 0, skipped = 0;
      for (const Job& job : inner.jobs) {
        done += job.status == JobStatus::done;
        failed += job.status == JobStatus::failed;
        skipped += job.status == JobStatus::skipped;
      }
      finished = finished_event_payload(done, failed, skipped);
    }
  }
  if (!upserts.empty() || !removed.empty()) {
    sink_->emit(event_name(tool_id(), "jobs"), jobs_event_payload(upserts, removed));
  }
  if (meta) sink_->emit(event_name(tool_id(), "meta"), meta_event_payload(*meta));
  if (finished) {
    sink_->emit(event_name(tool_id(), "finished"), *finished);
    sink_->after_finished();
  }
}

void Engine::emitter_loop(std::stop_token stop) {
  std::mutex sleep_mutex;  // only for the stop-aware sleep
  std::condition_variable_any sleep_cv;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(sleep_mutex);
      auto deadline = std::chrono::steady_clock::now() + timings_.emit;
      sleep_cv.wait_until(lock, stop, deadline, [] { return false; });
    }
    if (stop.stop_requested()) return;
    try {
      emit_pass();
    } catch (...) {
      // A failed pass loses nothing worth stopping the emitter for; the next one goes on.
    }
  }
}

}  // namespace keslo
