#pragma once
// The compress tool's hooks for the generic engine.

#include <memory>

#include "engine/tool_hooks.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_compress_hooks();

}  // namespace keslo
