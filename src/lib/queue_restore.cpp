/*
 * Turns one tool's saved queue file into the state a new engine starts from, and clears up what
 * the last run left behind. The file is read into a `Persisted`, or into nothing when any check
 * fails, and restoring works from either. Restoring only computes a value, while recovery acts on
 * the system by signalling a worker and deleting files. The two share no state, so the caller has
 * to run recovery for each in-flight record itself.
 */
#include "lib/queue_restore.h"

#include <signal.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>

#include "engine/engine_inner.h"
#include "model/unicode.h"
#include "output/output_commit.h"
#include "output/partial_name.h"
#include "platform/process.h"

namespace keslo {
namespace fs = std::filesystem;

std::optional<Persisted> read_queue_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  auto parsed = Persisted::from_json(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

namespace {

void put_back_in_queue(Job& job) {
  requeue_job(job);
  job.message = std::string(kInterruptedMessage);
}

ToolSettings restored_settings(ToolId tool, const nlohmann::json& stored, unsigned cpu_count) {
  auto settings = ToolSettings::over_defaults(tool, stored, cpu_count);
  // Settings that do not read are replaced as a whole by the defaults; both outcomes are then
  // normalised.
  ToolSettings result = settings ? std::move(settings).value() : ToolSettings::defaults(tool, cpu_count);
  result.normalize();
  return result;
}

}  // namespace

RestoredQueue restore_queue(ToolId tool, const std::optional<Persisted>& stored, unsigned cpu_count) {
  if (!stored) {
    RestoredQueue empty;
    empty.settings = ToolSettings::defaults(tool, cpu_count);
    empty.settings->normalize();
    return empty;
  }
  RestoredQueue out;
  out.settings = restored_settings(tool, stored->settings, cpu_count);
  // A stored next id of 0 becomes 1.
  out.next_id = std::max<std::uint64_t>(stored->next_id, 1);

  std::unordered_map<std::uint64_t, std::size_t> place;  // id -> index in out.jobs
  for (Job job : stored->jobs) {
    if (is_active(job.status)) put_back_in_queue(job);
    // A stored next id of 3 beside a job with id 7 gives 8, so a new job cannot take an id already
    // in the list.
    if (job.id + 1 > out.next_id) out.next_id = job.id + 1;
    // Ids 4, 9, 4 give two jobs: the third entry overwrites index 0 and 9 stays at index 1.
    auto [it, fresh] = place.try_emplace(job.id, out.jobs.size());
    if (fresh) {
      out.jobs.push_back(std::move(job));
    } else {
      out.jobs[it->second] = std::move(job);  // the later content, at the first one's place
    }
  }

  bool was_working = stored->state == EngineState::running || stored->state == EngineState::paused;
  bool has_queued = false;
  for (const Job& job : out.jobs) has_queued = has_queued || job.status == JobStatus::queued;
  // Checked after the requeueing above, so a job that was interrupted counts as queued. A queue
  // that was running comes back paused, not running.
  out.state = was_working && has_queued ? EngineState::paused : EngineState::idle;
  return out;
}

std::vector<fs::path> partials_to_delete(const InFlight& record) {
  std::vector<fs::path> listed;
  if (const auto* v1 = std::get_if<InFlightV1>(&record)) {
    fs::path txt = v1->path;
    txt.replace_extension("txt");
    listed = {v1->path, txt};
  } else {
    listed = std::get<InFlightV2>(record).partials;
  }
  // Only the last path component is tested; the folder part plays no role.
  std::erase_if(listed, [](const fs::path& p) { return !is_partial_name(p.filename().native()); });
  return listed;
}

bool is_worker_command_line(const std::vector<std::string>& argv) {
  for (const std::string& arg : argv) {
    if (arg.find("vrm_worker.py") != std::string::npos || arg.find("vrm_ocr_worker.py") != std::string::npos) {
      return true;
    }
  }
  return false;
}

void recover_in_flight(const InFlight& record) {
  pid_t pid = static_cast<pid_t>(pid_of(record));
  // Ids of 1 and below are never signalled: 1 is the init process, and 0 or a negative number does
  // not name a single process.
  if (pid > 1) {
    auto argv = read_process_cmdline(pid);
    if (argv && is_worker_command_line(*argv)) {
      (void)kill_group(pid, SIGCONT);
      (void)kill_group(pid, SIGKILL);
    }
  }
  // Runs whether or not a worker was found, and after the kill, so that a live worker is signalled
  // before its files go.
  remove_partial_paths(partials_to_delete(record));
}

}  // namespace keslo
