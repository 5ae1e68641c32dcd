#pragma once
// The job runner: one per started worker, on its own thread. It writes the request, reads the
// worker's output line by line into the job, reaps the process, and turns its end into the job's
// final state under the engine mutex. The scheduler starts it through EngineParts::runner, which
// defaults to this function.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/process.h"

namespace keslo {

class Engine;

void run_job_worker(std::shared_ptr<Engine> engine, std::uint64_t job_id, ChildProcess child, std::string request);

}  // namespace keslo
