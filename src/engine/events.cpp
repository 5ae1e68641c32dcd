/*
 * Turns engine state into the JSON the page receives, and runs the thread that sends it. Each pass
 * takes the pending marks and writes the jobs' text under the engine mutex, then calls the sink
 * after unlocking. The text writers put members in sorted order by hand, so a new member has to go
 * in at its sorted place. Marks gathered between two passes are merged, so a job changed many
 * times is sent once, in its latest state.
 */
#include "engine/events.h"

#include <algorithm>

#include "engine/engine.h"

namespace keslo {

std::string event_name(std::string_view tool, std::string_view kind) {
  std::string name = "engine://";
  name.append(tool).append("/").append(kind);
  return name;
}

namespace {

// The sorted members before "jobs" in a snapshot: "fatal" alone ("jobs" < "settings" < "state").
void append_fatal(std::string& out, const std::optional<std::string>& fatal) {
  out += "\"fatal\":";
  if (fatal) json_text::append_string(out, *fatal);
  else out += "null";
}

// Writes no comma before or after its two members; the caller places them.
void append_settings_and_state(std::string& out, const EngineMeta& meta) {
  out += "\"settings\":";
  json_text::append_value(out, meta.settings.to_value());
  out += ",\"state\":";
  json_text::append_string(out, name_of(meta.state));
}

// Roughly one job's text, so that a payload of thousands of jobs grows its buffer once.
constexpr std::size_t kJobTextEstimate = 480;

// Appends the job after a separator when needed; false (nothing appended) when it cannot be
// written.
bool append_listed_job(std::string& out, const Job& job, bool first) {
  // The mark is taken before the comma, so cutting back to it removes the separator together with
  // any half-written job.
  const std::size_t mark = out.size();
  if (!first) out.push_back(',');
  if (append_job_text(out, job, JobKeys::sorted)) return true;
  out.resize(mark);
  return false;
}

}  // namespace

nlohmann::json meta_event_payload(const EngineMeta& meta) {
  nlohmann::json obj = nlohmann::json::object();
  obj["state"] = std::string(name_of(meta.state));
  obj["fatal"] = meta.fatal ? nlohmann::json(*meta.fatal) : nlohmann::json(nullptr);
  obj["settings"] = meta.settings.to_value();
  return obj;
}

nlohmann::json snapshot_value(const EngineMeta& meta, const std::vector<Job>& jobs) {
  nlohmann::json obj = meta_event_payload(meta);
  nlohmann::json list = nlohmann::json::array();
  for (const Job& job : jobs) {
    auto value = job_to_value(job);
    // One job that cannot be written turns the whole value into null, the same rule as in
    // snapshot_text.
    if (!value) return nullptr;
    list.push_back(std::move(*value));
  }
  obj["jobs"] = std::move(list);
  return obj;
}

JsonText meta_event_text(const EngineMeta& meta) {
  std::string out = "{";
  append_fatal(out, meta.fatal);
  out.push_back(',');
  append_settings_and_state(out, meta);
  out.push_back('}');
  return {std::move(out)};
}

JsonText finished_event_text(std::uint64_t done, std::uint64_t failed, std::uint64_t skipped) {
  std::string out = "{\"done\":";
  json_text::append_unsigned(out, done);
  out += ",\"failed\":";
  json_text::append_unsigned(out, failed);
  out += ",\"skipped\":";
  json_text::append_unsigned(out, skipped);
  out.push_back('}');
  return {std::move(out)};
}

// Removed ids 4 and 9 with no upserts give {"removed":[4,9],"upserts":[]}.
JsonText jobs_event_text(const std::vector<const Job*>& upserts, const std::vector<std::uint64_t>& removed) {
  std::string out = "{\"removed\":[";
  out.reserve(upserts.size() * kJobTextEstimate + removed.size() * 8 + 64);
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (i) out.push_back(',');
    json_text::append_unsigned(out, removed[i]);
  }
  out += "],\"upserts\":[";
  bool first = true;
  for (const Job* job : upserts) {
    // `first` changes only after a job was really written, so leaving out the first one does not
    // produce a leading comma.
    if (append_listed_job(out, *job, first)) first = false;
  }
  out += "]}";
  return {std::move(out)};
}

JsonText snapshot_text(const EngineMeta& meta, const JobList& jobs) {
  std::string out = "{";
  out.reserve(jobs.size() * kJobTextEstimate + 4096);
  append_fatal(out, meta.fatal);
  out += ",\"jobs\":[";
  bool first = true;
  for (const Job& job : jobs) {
    // Returns a fresh "null" and drops the text built so far, since a snapshot lacking a job would
    // leave the page with an incomplete copy.
    if (!append_listed_job(out, job, first)) return {"null"};
    first = false;
  }
  out += "],";
  append_settings_and_state(out, meta);
  out.push_back('}');
  return {std::move(out)};
}

// The set has no order of its own, so the ids are turned into positions and sorted: ids 7 and 3 at
// positions 5 and 2 come out as job 3, then job 7. The pointers lead into the list and hold only
// until it changes, so the caller keeps the mutex while using them.
std::vector<const Job*> jobs_in_queue_order(const JobList& jobs, const std::unordered_set<std::uint64_t>& ids) {
  std::vector<std::size_t> positions;
  positions.reserve(ids.size());
  for (auto id : ids) {
    // A job marked dirty and then removed has position -1 and is dropped here.
    if (std::ptrdiff_t pos = jobs.position(id); pos >= 0) positions.push_back(static_cast<std::size_t>(pos));
  }
  std::sort(positions.begin(), positions.end());
  std::vector<const Job*> out;
  out.reserve(positions.size());
  for (auto pos : positions) out.push_back(&jobs.all()[pos]);
  return out;
}

// Indent -1 gives a single line, and non-ASCII characters are written as they are, not as escapes.
std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Engine::emit_pass() {
  std::optional<JsonText> jobs_text;
  std::optional<EngineMeta> meta;
  std::optional<JsonText> finished;
  {
    std::lock_guard lock(mutex);
    std::unordered_set<std::uint64_t> dirty;
    // Swapping empties the engine's marks in the same locked step that reads them, so a change
    // made after the unlock is marked for the next pass.
    dirty.swap(inner.dirty);
    std::vector<std::uint64_t> removed;
    removed.swap(inner.removed);
    // Written from the list itself, under the lock: no copy of the jobs is made.
    std::vector<const Job*> upserts = jobs_in_queue_order(inner.jobs, dirty);
    if (!upserts.empty() || !removed.empty()) jobs_text = jobs_event_text(upserts, removed);
    if (inner.meta_dirty) {
      inner.meta_dirty = false;
      // Only a copy is taken here; its text is built after the unlock.
      meta = EngineMeta{inner.state, inner.fatal, inner.settings};
    }
    if (inner.finished) {
      inner.finished = false;
      std::uint64_t done = 0, failed = 0, skipped = 0;
      // Counts over the whole list, so jobs that ended in earlier runs and are still listed are
      // included; cancelled jobs are in none of the three numbers.
      for (const Job& job : inner.jobs) {
        done += job.status == JobStatus::done;
        failed += job.status == JobStatus::failed;
        skipped += job.status == JobStatus::skipped;
      }
      finished = finished_event_text(done, failed, skipped);
    }
  }
  // The order matters to the page: the last job updates come first, then the new state, then
  // "finished".
  if (jobs_text) sink_->emit(event_name(tool_id(), "jobs"), std::move(*jobs_text));
  if (meta) sink_->emit(event_name(tool_id(), "meta"), meta_event_text(*meta));
  if (finished) {
    sink_->emit(event_name(tool_id(), "finished"), std::move(*finished));
    sink_->after_finished();
  }
}

void Engine::emitter_loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // A run's end wakes the emitter early (wake_emitter), so the last update and "finished"
    // reach the page at once rather than at the next pause's end.
    emit_wake_.wait_until(std::chrono::steady_clock::now() + timings_.emit, stop);
    // A stop ends the loop without a last pass, so marks still pending then are not sent.
    if (stop.stop_requested()) return;
    try {
      emit_pass();
    } catch (...) {
      // A failed pass loses nothing worth stopping the emitter for; the next one goes on.
    }
  }
}

}  // namespace keslo
