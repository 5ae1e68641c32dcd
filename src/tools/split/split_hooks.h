#pragma once
// The split tool's hooks for the generic engine.

#include <memory>

#include "engine/tool_hooks.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_split_hooks();

}  // namespace keslo
