#pragma once
// The file work around a job: folders before the worker starts, moving its partial files into
// place after it reported success (replacing the input in replace mode), and deleting its
// temporary files when it did not succeed. Nothing here takes an engine lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "output/output_plan.h"

namespace keslo {

// Success with an optional note for the user, or the failure's sentence.
using CommitResult = Result<std::optional<std::string>>;

// The temporary paths of a plan: `partial_dir` alone when set, else every output's partial and,
// for a plan of several outputs, the names under which the commit sets existing final files
// aside; then `scratch` when set. The queue file keeps them for a worker in flight.
std::vector<std::filesystem::path> partial_paths(const OutputPlan& plan);

// Deletes each path (a folder with everything in it). Only paths whose own name is a partial
// name (output/partial_name.h) are touched, so a damaged or edited record can never delete
// user files.
// Errors are ignored.
void remove_partial_paths(const std::vector<std::filesystem::path>& paths);
void remove_job_partials(const OutputPlan& plan);

// Deletes leftovers of an earlier attempt, then creates the folders the worker writes into.
// Fails with the system's description of the first error.
Status create_output_dirs(const OutputPlan& plan);

// Moves the outputs into place. In replace mode the original first steps aside beside itself
// and goes to the Trash (or its backup) only once every output is in place. On failure every
// output already moved goes back to its partial, every final file set aside comes back and so
// does the original; the caller then deletes the partials.
CommitResult commit_outputs(const OutputPlan& plan, const std::filesystem::path& input);

// Where a replace-mode commit keeps the original while it places the outputs:
// ".{stem}.{job id}.vrm-original{.ext}" beside it. It is the user's file, never a partial.
std::filesystem::path set_aside_original_path(const std::filesystem::path& input, std::uint64_t job_id);

// After a crash during a replace-mode commit: puts a set-aside original back at its place when
// that place is free. Errors are ignored.
void put_back_set_aside_original(const std::filesystem::path& input, std::uint64_t job_id);

}  // namespace keslo
