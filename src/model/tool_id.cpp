/*
 * Maps each tool id to its text name and back through one table, whose positions must match the
 * enumerator values.
 */
#include "model/tool_id.h"

namespace keslo {
namespace {
constexpr std::array<std::string_view, 5> kToolNames = {"ocr", "extract", "compress", "split", "merge"};
}

std::string_view name_of(ToolId tool) { return kToolNames[static_cast<std::size_t>(tool)]; }

std::optional<ToolId> tool_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kToolNames.size(); ++i)
    if (kToolNames[i] == name) return static_cast<ToolId>(i);
  // Matching is exact, so "OCR" or an empty name ends here.
  return std::nullopt;
}

}  // namespace keslo
