#include "output/output_commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/trash.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialMarker = ".vrm-partial";
constexpr int kMaxBackupNumber = 999;

std::string system_text(const std::error_code& ec) { return ec.message(); }

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_one_partial(const fs::path& path) {
  if (path.filename().native().find(kPartialMarker) == std::string::npos) return;
  std::error_code ec;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fs::remove_all(path, ec);
  } else {
    fs::remove(path, ec);
  }
}

std::uint64_t nanoseconds_since_epoch() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// Moves the input out of the way for its replacement: to the Trash, else to a backup beside
// it. Gives the note for the user when it had to fall back.
CommitResult move_original_away(const fs::path& input) {
  std::string trash_error;
  if (const char* trash_dir = std::getenv("VRM_TRASH_DIR")) {
    fs::path dir(trash_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) {
      fs::rename(input, dir / (std::to_string(nanoseconds_since_epoch()) + "-" + input.filename().native()), ec);
    }
    if (!ec) return std::optional<std::string>();
    trash_error = system_text(ec);
  } else {
    Status trashed = move_to_trash(input);
    if (trashed.ok()) return std::optional<std::string>();
    trash_error = trashed.error();
  }

  const std::string stem = file_stem(input);
  std::optional<fs::path> backup;
  for (int n = 0; n <= kMaxBackupNumber && !backup; ++n) {
    std::string number = n == 0 ? "" : " (" + std::to_string(n) + ")";
    fs::path candidate = input.parent_path() / (stem + ".original" + number + ".pdf");
    if (!entry_exists(candidate)) backup = candidate;
  }
  if (!backup) return error("Could not back up original");
  std::error_code ec;
  fs::rename(input, *backup, ec);
  if (ec) {
    return error("Could not move original to Trash (" + trash_error + ") or back it up (" +
                 system_text(ec) + ")");
  }
  return std::optional<std::string>("Trash unavailable (" + trash_error + "); original kept as " +
                                    backup->filename().native());
}

struct MovedOutput {
  const PlannedOutput* output;
  std::optional<fs::path> set_aside;
};

void undo(const OutputPlan& plan, const std::vector<MovedOutput>& moved) {
  std::error_code ec;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    fs::rename(it->output->path, it->output->partial, ec);
    if (it->set_aside) fs::rename(*it->set_aside, it->output->path, ec);
  }
  if (plan.output_dir) fs::remove(*plan.output_dir, ec);  // only when empty
}

}  // namespace

std::vector<fs::path> partial_paths(const OutputPlan& plan) {
  std::vector<fs::path> paths;
  if (plan.partial_dir) {
    paths.push_back(*plan.partial_dir);
  } else {
    for (const auto& o : plan.outputs) paths.push_back(o.partial);
  }
  if (plan.scratch) paths.push_back(*plan.scratch);
  return paths;
}

void remove_partial_paths(const std::vector<fs::path>& paths) {
  for (const auto& p : paths) remove_one_partial(p);
}

void remove_job_partials(const OutputPlan& plan) { remove_partial_paths(partial_paths(plan)); }

Status create_output_dirs(const OutputPlan& plan) {
  remove_job_partials(plan);
  std::vector<fs::path> dirs;
  if (plan.partial_dir) {
    dirs.push_back(*plan.partial_dir);
  } else {
    for (const auto& o : plan.outputs) dirs.push_back(o.partial.parent_path());
  }
  for (const auto& dir : dirs) {
    if (dir.empty()) continue;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return error(system_text(ec));
  }
  return {};
}

CommitResult commit_outputs(const OutputPlan& plan, const fs::path& input) {
  if (plan.scratch) remove_one_partial(*plan.scratch);

  for (const auto& o : plan.outputs) {
    if (o.is_sidecar) continue;
    struct stat st {};
    if (::stat(o.partial.c_str(), &st) != 0) {
      return error("the worker reported success but its output is missing: " +
                   system_text(std::error_code(errno, std::generic_category())));
    }
    if (st.st_size == 0) return error("the worker produced an empty file");
  }

  std::optional<std::string> note;
  struct stat input_st {};
  if (plan.replaces_input && ::stat(input.c_str(), &input_st) == 0) {
    CommitResult moved = move_original_away(input);
    if (!moved.ok()) return moved;
    note = *moved;
  }

  if (plan.output_dir) {
    std::error_code ec;
    fs::create_directories(*plan.output_dir, ec);
    if (ec) return error("Could not create output folder: " + system_text(ec));
  }

  std::vector<MovedOutput> moved;
  const bool several = plan.outputs.size() > 1;
  for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
    const PlannedOutput& o = plan.outputs[k];
    if (o.is_sidecar && !entry_exists(o.partial)) continue;

    std::optional<fs::path> set_aside;
    std::error_code ec;
    if (several && entry_exists(o.path)) {
      fs::path aside = o.partial.parent_path() / (".replaced." + std::to_string(k) + std::string(kPartialMarker));
      fs::rename(o.path, aside, ec);
      if (ec) {
        undo(plan, moved);
        return error("Could not replace " + o.path.native() + ": " + system_text(ec));
      }
      set_aside = aside;
    }
    std::error_code ignored;
    fs::create_directories(o.path.parent_path(), ignored);
    fs::rename(o.partial, o.path, ec);
    if (ec) {
      if (set_aside) fs::rename(*set_aside, o.path, ignored);
      if (o.is_sidecar) continue;
      undo(plan, moved);
      return error("Could not move output into place: " + system_text(ec));
    }
    moved.push_back({&o, set_aside});
  }

  // The set-aside copies are the files just replaced: they must not stay behind, hidden,
  // possibly with content the new run redacted.
  std::error_code ignored;
  for (const auto& m : moved) {
    if (m.set_aside) fs::remove_all(*m.set_aside, ignored);
  }
  if (plan.partial_dir) remove_one_partial(*plan.partial_dir);
  return note;
}

}  // namespace keslo
