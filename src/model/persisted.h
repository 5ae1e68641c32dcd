#pragma once
// The queue file "{tool}-queue.json": one tool's jobs, settings, next id, state and the workers
// that were in flight when it was written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/job.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "model/tool_settings.h"

namespace keslo {

// The older stored form: [pid, path].
struct InFlightV1 {
  std::uint32_t pid = 0;
  std::filesystem::path path;
  bool operator==(const InFlightV1&) const = default;
};
// The form that is written: {"pid":…, "partials":[…]}.
struct InFlightV2 {
  std::uint32_t pid = 0;
  std::vector<std::filesystem::path> partials;
  bool operator==(const InFlightV2&) const = default;
};
using InFlight = std::variant<InFlightV1, InFlightV2>;

std::uint32_t pid_of(const InFlight& record);

struct Persisted {
  std::uint32_t version = 1;
  nlohmann::json settings;  // as stored; lay it over the defaults with ToolSettings::over_defaults
  std::vector<Job> jobs;
  std::uint64_t next_id = 1;
  EngineState state = EngineState::idle;
  std::vector<InFlight> in_flight;

  // Strict: any error refuses the whole file (empty text, trailing text, a duplicate or missing
  // key, a wrong type or number kind anywhere in the typed parts).
  static Result<Persisted> from_json(std::string_view bytes);
};

// The file's text, built from the engine's state while the caller holds the engine lock.
// Fails only for a path that is not valid UTF-8.
Result<std::string> write_persisted_json(const ToolSettings& settings, const std::vector<Job>& jobs,
                                         std::uint64_t next_id, EngineState state,
                                         const std::vector<InFlightV2>& in_flight);

// "{tool}-queue.json" in the data folder.
std::filesystem::path queue_file_path(const std::filesystem::path& data_dir, ToolId tool);

}  // namespace keslo
