#pragma once
// Pieces every tool that takes one input file per job shares: paths as request text, the
// worker's own message, and the usage record of a finished job.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analytics/analytics.h"
#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/result.h"

namespace keslo {

// A request carries paths as UTF-8 text; a path that is not valid UTF-8 fails that one job
// instead of reaching the worker mangled.
inline constexpr std::string_view kPathNotTextMessage = "This file's path can't be passed to the worker";
Result<std::string> request_path_text(const std::filesystem::path& path);

// The worker's message when present and not empty, else `fallback`.
std::string worker_message_or(const WorkerExit& exit, std::string_view fallback);

// Queues the finished job's usage events; nothing without a handle.
void record_job_usage(Analytics* analytics, std::string_view tool, const Job& job, bool redaction_on);

// " · ", the separator of a message's parts.
inline constexpr std::string_view kMessagePartSeparator = " · ";

}  // namespace keslo
