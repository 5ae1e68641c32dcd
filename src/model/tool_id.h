#pragma once
// The five tools, in start-up order, and their ids ("ocr", "extract", ...), which name the
// queue files and the engine events.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace keslo {

enum class ToolId : std::uint8_t { ocr, extract, compress, split, merge };

inline constexpr std::array<ToolId, 5> kAllTools = {ToolId::ocr, ToolId::extract, ToolId::compress, ToolId::split,
                                                    ToolId::merge};

std::string_view name_of(ToolId tool);
std::optional<ToolId> tool_from_name(std::string_view name);

}  // namespace keslo
