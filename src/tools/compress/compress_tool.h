#pragma once
// The compress tool: its request, progress band and outcome.

#include <filesystem>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/result.h"
#include "model/tool_records.h"

namespace keslo {

inline constexpr std::string_view kCompressToolId = "compress";
inline constexpr std::string_view kCompressWorkerLabel = "compression";

// {"input", "options" (all seven, whatever the preset), "output": the partial path, "tool"}.
Result<nlohmann::json> compress_request(const Job& job, const std::filesystem::path& partial_output,
                                        const CompressSettings& settings);

// "Images" (exactly) 0..0.85; every other stage 0.85..0.99.
std::pair<double, double> compress_band(std::string_view stage);

JobOutcome compress_outcome(const WorkerExit& exit);

}  // namespace keslo
