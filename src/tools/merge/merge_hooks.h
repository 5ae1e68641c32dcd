#pragma once
// The merge tool's hooks for the generic engine, and the hooks of every tool by id.

#include <memory>

#include "engine/tool_hooks.h"
#include "model/tool_id.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_merge_hooks();

// The five tools' hooks (for start-up's engine building).
std::unique_ptr<ToolHooks> make_tool_hooks(ToolId tool);

}  // namespace keslo
