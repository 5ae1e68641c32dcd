#pragma once
// The job runner: one per started worker, on its own thread. It writes the request, reads the
// worker's output line by line into the job, reaps the process, and turns its end into the job's
// final state under the engine mutex. The scheduler starts it through EngineParts::runner, which
// defaults to this function.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_plan.h"
#include "platform/process.h"

namespace keslo {

class Engine;

void run_job_worker(std::shared_ptr<Engine> engine, std::uint64_t job_id, ChildProcess child, std::string request);

// The summed sizes of the final files of the outputs that are not sidecars (links followed);
// outputs that cannot be read are left out; none when not one could be read.
std::optional<std::uint64_t> total_output_size(const std::vector<PlannedOutput>& outputs);

}  // namespace keslo
