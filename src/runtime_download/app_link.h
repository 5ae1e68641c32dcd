#pragma once
// What a download needs of the running application: events to the page, the current worker
// runtime, and switching every user of the runtime (`AppRuntime`, then each tool engine in
// order) to a new one. The commands and the start-up task fill it from the shell's state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/worker_runtime.h"

namespace keslo {

struct AppLink {
  std::function<void(std::string_view event, nlohmann::ordered_json payload)> emit;
  std::function<RuntimeStatus()> current_runtime;
  std::function<void(const RuntimeStatus&)> switch_runtime;
};

// The payload of every download-progress event: {"downloaded", "total"}, in this order; the
// total is null when the download's size is not known.
inline nlohmann::ordered_json download_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["downloaded"] = downloaded;
  payload["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json();
  return payload;
}

}  // namespace keslo
