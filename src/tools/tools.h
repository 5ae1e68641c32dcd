#pragma once
// The five tools' hooks by id, for start-up's engine building.

#include <memory>

#include "engine/tool_hooks.h"
#include "model/tool_id.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_tool_hooks(ToolId tool);

}  // namespace keslo
