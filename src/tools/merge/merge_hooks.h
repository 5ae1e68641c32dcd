#pragma once
// The merge tool's hooks for the generic engine.

#include <memory>

#include "engine/tool_hooks.h"
#include "model/tool_id.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_merge_hooks();

}  // namespace keslo
