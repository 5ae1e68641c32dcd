#pragma once
// The file work around a job: folders before the worker starts, moving its partial files into
// place after it reported success (replacing the input in replace mode), and deleting its
// temporary files when it did not succeed. Nothing here takes an engine lock.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "output/output_plan.h"

namespace keslo {

// Success with an optional note for the user, or the failure's sentence.
using CommitResult = Result<std::optional<std::string>>;

// The temporary paths of a plan: `partial_dir` alone when set, else every output's partial;
// then `scratch` when set. The queue file keeps them for a worker in flight.
std::vector<std::filesystem::path> partial_paths(const OutputPlan& plan);

// Deletes each path (a folder with everything in it). Only paths whose own name contains
// ".vrm-partial" are touched, so a damaged or edited record can never delete user files.
// Errors are ignored.
void remove_partial_paths(const std::vector<std::filesystem::path>& paths);
void remove_job_partials(const OutputPlan& plan);

// Deletes leftovers of an earlier attempt, then creates the folders the worker writes into.
// Fails with the system's description of the first error.
Status create_output_dirs(const OutputPlan& plan);

// Moves the outputs into place. On failure every output already moved goes back to its partial
// and every final file set aside comes back; the caller then deletes the partials.
CommitResult commit_outputs(const OutputPlan& plan, const std::filesystem::path& input);

}  // namespace keslo
