#pragma once
// Pieces the tools share: paths as request text, the worker's own message, message parts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// " · ", the separator of a message's parts.
inline constexpr std::string_view kMessagePartSeparator = " · ";
// The parts joined by the separator; none when there is no part.
std::optional<std::string> join_message_parts(const std::vector<std::string>& parts);

}  // namespace keslo
