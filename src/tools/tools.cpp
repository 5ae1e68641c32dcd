/*
 * Picks the hook factory for a tool id and hands the result to the caller, who owns it.
 */
#include "tools/tools.h"

#include "tools/compress/compress_hooks.h"
#include "tools/extract/extract_hooks.h"
#include "tools/merge/merge_hooks.h"
#include "tools/ocr/ocr_hooks.h"
#include "tools/split/split_hooks.h"

namespace keslo {

std::unique_ptr<ToolHooks> make_tool_hooks(ToolId tool) {
  switch (tool) {
    case ToolId::ocr:
      return make_ocr_hooks();
    case ToolId::extract:
      return make_extract_hooks();
    case ToolId::compress:
      return make_compress_hooks();
    case ToolId::split:
      return make_split_hooks();
    case ToolId::merge:
      break;
  }
  // Merge returns from here, so the function ends in a return for whatever value comes in.
  return make_merge_hooks();
}

}  // namespace keslo
