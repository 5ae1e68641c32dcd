/*
 * Prepares the folders the application works in and builds one engine per tool from its saved
 * queue. Folder checks look at the entry itself and not at a link's target, so a link is never
 * taken for a folder of ours. For each tool the leftovers of the last run are cleared before the
 * engine is created, and its tasks start last. File system errors are swallowed, so a failed step
 * leaves its folder or file as it is.
 */
#include "lib/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "lib/queue_restore.h"
#include "model/persisted.h"
#include "output/output_commit.h"
#include "platform/fs.h"

namespace keslo {
namespace fs = std::filesystem;

namespace {

// A folder that is ours alone: a real folder (not a link), owned by this user.
bool is_own_folder(const fs::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool is_regular_file_here(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

fs::path app_data_folder(const Result<fs::path>& from_shell) {
  if (from_shell) return *from_shell;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  fs::path fallback = temp / "keslo-pdf-tools";
  // mkdir succeeds only when the name was free, so the folder is then new and ours; an existing
  // one must pass the ownership check.
  if (mkdir(fallback.c_str(), 0700) == 0 || is_own_folder(fallback)) return fallback;
  std::string pattern = (temp / "keslo-pdf-tools-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in `pattern`, which is why the string is mutable
  // and is returned afterwards.
  if (mkdtemp(pattern.data()) != nullptr) return fs::path(pattern);
  return fallback;  // nothing better: saves will fail later, quietly
}

void make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Creating leaves an existing folder's mode alone, so it is set here, but only on a real folder
  // of this user.
  if (is_own_folder(folder)) (void)chmod(folder.c_str(), 0700);
}

void remove_partial_downloads(const fs::path& runtime_folder) {
  std::error_code ec;
  fs::directory_iterator it(runtime_folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (split_file_name(it->path().filename().native()).extension != "part") continue;
    // Kept apart from `ec`, which ends the loop: one entry that cannot be removed does not stop
    // the rest.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);  // a folder with everything in it, or a single file
  }
}

void remove_name_model_staging(const fs::path& name_model_folder) {
  fs::path staging = name_model_folder;
  // Appends to the name itself, giving "name-model.part"; `/=` would point inside the folder.
  staging += ".part";
  std::error_code ec;
  if (fs::symlink_status(staging, ec).type() == fs::file_type::directory) fs::remove_all(staging, ec);
}

std::shared_ptr<Engines> build_engines(const fs::path& data_folder, const Shared& shared,
                                       const RuntimeStatus& runtime, const EnginePhaseParts& parts) {
  auto engines = std::make_shared<Engines>();
  engines->shared = shared;
  for (ToolId tool : kAllTools) {
    make_private_folder(data_folder);
    fs::path queue_path = queue_file_path(data_folder, tool);
    std::optional<Persisted> stored = read_queue_file(queue_path);
    if (stored) {
      for (const InFlight& record : stored->in_flight) recover_in_flight(record);
      // A replace-mode commit cut short by a crash left the job's original beside its place.
      for (const Job& job : stored->jobs) {
        // Reads the stored statuses, since restore_queue below turns active jobs into queued ones
        // in its own copy.
        if (is_active(job.status)) put_back_set_aside_original(job.input, job.id);
      }
    }

    EngineParts engine_parts;
    engine_parts.hooks = parts.hooks_for(tool);
    engine_parts.shared = shared;
    engine_parts.sink = parts.sink_for(tool);
    engine_parts.runtime = runtime;
    engine_parts.queue_path = queue_path;
    // True for a file that exists but was not accepted, false when there is none.
    engine_parts.queue_file_passed_over = !stored && is_regular_file_here(queue_path);
    engine_parts.restored = restore_queue(tool, stored, parts.cpu_count);
    auto engine = Engine::create(std::move(engine_parts));
    // Has to come before the tasks start, while no engine thread is running yet.
    if (parts.before_tasks) parts.before_tasks(*engine);
    start_engine_tasks(engine);
    engines->in_order.emplace_back(tool, std::move(engine));
  }
  return engines;
}

}  // namespace keslo
