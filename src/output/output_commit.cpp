#include "output/output_commit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "output/partial_name.h"
#include "platform/trash.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxBackupNumber = 999;

std::string system_text(const std::error_code& ec) { return ec.message(); }
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_one_partial(const fs::path& path) {
  if (!is_partial_name(path.filename().native())) return;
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

// Where output k's existing final file waits while the commit runs (several outputs only).
fs::path set_aside_path(const OutputPlan& plan, std::size_t k) {
  return plan.outputs[k].partial.parent_path() /
         partial_name(".replaced." + std::to_string(plan.job_id) + "." + std::to_string(k));
}

// A rename that never replaces what is at `to`: 0, or the system's error number.
int rename_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that flag.
  if (entry_exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

enum class Handover {
  trashed,  // the original is in the Trash, the output at the input's place
  kept,     // nothing changed: the original is still set aside, the output in place
  stuck,    // a rename failed half-way; files are where the error says, nothing may be undone
};

struct TrashOutcome {
  Handover how;
  std::string error;
};

// The Trash names its entry after the file and puts it back where it came from, so the original
// is handed over from its own path: for that moment it trades places with its replacement.
TrashOutcome trash_from_its_place(const fs::path& input, const fs::path& aside) {
  if (!exchange(aside, input)) {
    // A file system that cannot swap two entries: the original goes under its set-aside name.
    Status trashed = move_to_trash(aside);
    if (trashed) return {Handover::trashed, {}};
    return {Handover::kept, trashed.error()};
  }
  Status trashed = move_to_trash(input);
  if (trashed) {
    if (::rename(aside.c_str(), input.c_str()) == 0) return {Handover::trashed, {}};
    return {Handover::stuck, errno_text(errno)};
  }
  if (exchange(aside, input)) return {Handover::kept, trashed.error()};
  return {Handover::stuck, errno_text(errno)};
}

struct Disposal {
  CommitResult result;
  bool undo = true;  // on failure: may the commit be undone?
};

// Sends the set-aside original to the Trash, else to a backup beside the input. Gives the note
// for the user when it had to fall back.
Disposal dispose_of_original(const fs::path& input, const fs::path& aside) {
  std::string trash_error;
  if (const char* trash_dir = std::getenv("VRM_TRASH_DIR")) {
    fs::path dir(trash_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) {
      fs::rename(aside, dir / (std::to_string(nanoseconds_since_epoch()) + "-" + input.filename().native()), ec);
    }
    if (!ec) return {std::optional<std::string>()};
    trash_error = system_text(ec);
  } else {
    TrashOutcome trashed = trash_from_its_place(input, aside);
    if (trashed.how == Handover::trashed) return {std::optional<std::string>()};
    if (trashed.how == Handover::stuck) return {error("Could not move output into place: " + trashed.error), false};
    trash_error = trashed.error;
  }

  const std::string stem = file_stem(input);
  std::optional<fs::path> backup;
  for (unsigned n = 0; n <= kMaxBackupNumber && !backup; ++n) {
    const std::string name = n == 0 ? stem + ".original.pdf" : numbered_name(stem + ".original", n, "pdf");
    fs::path candidate = input.parent_path() / name;
    if (!entry_exists(candidate)) backup = candidate;
  }
  if (!backup) return {error("Could not back up original")};
  std::error_code ec;
  fs::rename(aside, *backup, ec);
  if (ec) {
    return {error("Could not move original to Trash (" + trash_error + ") or back it up (" + system_text(ec) + ")")};
  }
  return {std::optional<std::string>("Trash unavailable (" + trash_error + "); original kept as " +
                                     backup->filename().native())};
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
    if (plan.outputs.size() > 1) {
      for (std::size_t k = 0; k < plan.outputs.size(); ++k) paths.push_back(set_aside_path(plan, k));
    }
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

fs::path set_aside_original_path(const fs::path& input, std::uint64_t job_id) {
  return input.parent_path() /
         ("." + file_stem(input) + "." + std::to_string(job_id) + ".vrm-original" + input.extension().native());
}

void put_back_set_aside_original(const fs::path& input, std::uint64_t job_id) {
  const fs::path aside = set_aside_original_path(input, job_id);
  if (!entry_exists(aside)) return;
  (void)rename_if_free(aside, input);
}

CommitResult commit_outputs(const OutputPlan& plan, const fs::path& input) {
  if (plan.scratch) remove_one_partial(*plan.scratch);

  for (const auto& o : plan.outputs) {
    if (o.is_sidecar) continue;
    struct stat st {};
    if (::stat(o.partial.c_str(), &st) != 0) {
      return error("the worker reported success but its output is missing: " + errno_text(errno));
    }
    if (st.st_size == 0) return error("the worker produced an empty file");
  }

  // The original leaves its folder only once its replacement is in place: until then it waits
  // beside itself, and every failure on the way puts it back.
  std::optional<fs::path> original;
  struct stat input_st {};
  if (plan.replaces_input && ::stat(input.c_str(), &input_st) == 0) {
    const fs::path aside = set_aside_original_path(input, plan.job_id);
    // An earlier original left there by a crash is never written over.
    if (int err = rename_if_free(input, aside)) {
      return error("Could not replace " + input.native() + ": " + errno_text(err));
    }
    original = aside;
  }

  std::vector<MovedOutput> moved;
  auto fail = [&](std::string message) -> CommitResult {
    undo(plan, moved);
    if (original) (void)rename_if_free(*original, input);
    return error(std::move(message));
  };

  if (plan.output_dir) {
    std::error_code ec;
    fs::create_directories(*plan.output_dir, ec);
    if (ec) return fail("Could not create output folder: " + system_text(ec));
  }

  const bool several = plan.outputs.size() > 1;
  for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
    const PlannedOutput& o = plan.outputs[k];
    if (o.is_sidecar && !entry_exists(o.partial)) continue;

    std::optional<fs::path> set_aside;
    std::error_code ec;
    struct stat existing {};
    if (several && ::lstat(o.path.c_str(), &existing) == 0) {
      // A folder is never replaced: setting it aside would delete it with everything in it.
      if (S_ISDIR(existing.st_mode)) return fail("Could not replace " + o.path.native() + ": " + errno_text(EISDIR));
      fs::path aside = set_aside_path(plan, k);
      fs::rename(o.path, aside, ec);
      if (ec) return fail("Could not replace " + o.path.native() + ": " + system_text(ec));
      set_aside = aside;
    }
    std::error_code ignored;
    fs::create_directories(o.path.parent_path(), ignored);
    fs::rename(o.partial, o.path, ec);
    if (ec) {
      if (set_aside) fs::rename(*set_aside, o.path, ignored);
      if (o.is_sidecar) continue;
      return fail("Could not move output into place: " + system_text(ec));
    }
    moved.push_back({&o, set_aside});
  }

  std::optional<std::string> note;
  if (original) {
    Disposal disposed = dispose_of_original(input, *original);
    if (!disposed.result) return disposed.undo ? fail(disposed.result.error()) : disposed.result;
    note = *disposed.result;
  }

  // The set-aside copies are the files just replaced: they must not stay behind, hidden,
  // possibly with content the new run redacted.
  for (const auto& m : moved) {
    if (m.set_aside) remove_one_partial(*m.set_aside);
  }
  if (plan.partial_dir) remove_one_partial(*plan.partial_dir);
  return note;
}

}  // namespace keslo
