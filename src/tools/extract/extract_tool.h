#pragma once
// The extract tool: its request with the two "redact" objects, code-style redaction (one job at
// a time, the matter loaded before each worker starts), the progress bands and the outcome.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/result.h"
#include "model/tool_records.h"
#include "round_trip/key_prefetch.h"
#include "round_trip/matter_store.h"

namespace keslo {

inline constexpr std::string_view kExtractToolId = "extract";
inline constexpr std::string_view kExtractWorkerLabel = "text extraction";

// Redaction on with the codes style.
inline bool code_style_on(const ExtractSettings& s) {
  return s.redact.enabled && s.redact.style == RedactStyle::codes;
}

// The request before the matter is loaded: "options" carries the settings' redaction record as it
// is (its "matter" the id), the top-level "redact" the worker's options.
Result<nlohmann::json> extract_request(const Job& job, const std::filesystem::path& partial_output,
                                       const ExtractSettings& settings);

// Code style only: loads the settings' matter afresh (with the key the scheduler fetched before
// it took the engine mutex) and puts its name and current mapping into the request's top-level
// "redact". The sentence of a failed load ends the job.
Result<Matter> load_request_matter(const ExtractSettings& settings, nlohmann::json& request, const KeyPrefetch& key);

// "Reading" 0..0.1, "Extract" 0..0.97, "Finding names" and "Waiting to find names" 0.1..0.97,
// any other stage 0.97..0.99.
std::pair<double, double> extract_band(std::string_view stage);

JobOutcome extract_outcome(const WorkerExit& exit);

}  // namespace keslo
