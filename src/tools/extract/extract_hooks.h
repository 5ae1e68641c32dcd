#pragma once
// The extract tool's hooks for the generic engine.

#include <memory>

#include "engine/tool_hooks.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_extract_hooks();

}  // namespace keslo
