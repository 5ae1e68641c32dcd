#pragma once
// The page-range text of the split tool: "1-3, 5; 8-end, even".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/result.h"

namespace keslo {

// A page number (at least 1) or the document's last page.
struct PageRef {
  std::optional<std::uint32_t> page;  // none: last

  static PageRef last() { return PageRef{}; }
  static PageRef number(std::uint32_t n) { return PageRef{n}; }
  bool is_last() const { return !page.has_value(); }
  bool operator==(const PageRef&) const = default;
};

struct PageSpan {
  PageRef start;
  PageRef end;  // included
  bool operator==(const PageSpan&) const = default;
};
enum class Parity : std::uint8_t { even, odd };

using PageRange = std::variant<PageSpan, Parity>;

// The ranges in the order written (never empty), or the one message for the user.
Result<std::vector<PageRange>> parse_page_ranges(std::string_view text);
// One end of a span; `item` is the whole item the messages quote.
Result<PageRef> parse_page_ref(std::string_view text, std::string_view item);

}  // namespace keslo
