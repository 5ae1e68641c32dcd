#pragma once
// `Engines`: the five tool engines in start-up order (ocr, extract, compress, split, merge),
// registered once by setup and read-only afterwards, so readers need no lock. It also keeps the
// shared handles every engine holds.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "shared/shared.h"

namespace keslo {

struct Engines {
  std::vector<std::pair<ToolId, std::shared_ptr<ToolEngine>>> in_order;
  Shared shared;

  // Exact, case-sensitive match of the whole id; "Unknown tool: {}" with the text as sent.
  Result<std::shared_ptr<ToolEngine>> engine_for_tool(std::string_view tool) const {
    for (const auto& [id, engine] : in_order) {
      if (name_of(id) == tool) return engine;
    }
    return error("Unknown tool: " + std::string(tool));
  }

  // At least one engine has a worker in flight. Asks one engine at a time, in order.
  bool any_busy() const {
    for (const auto& entry : in_order) {
      if (entry.second->is_busy()) return true;
    }
    return false;
  }

  // Every engine shut down, in order: workers killed and requeued, queue files written.
  void shutdown_all() const {
    for (const auto& entry : in_order) entry.second->shutdown();
  }
};

}  // namespace keslo
