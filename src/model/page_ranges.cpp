/*
 * Turns typed page-range text into a list of page spans and even/odd choices. parse_page_ranges
 * cuts the text at commas and semicolons and hands each trimmed item to parse_item, which takes
 * the two parity words itself and sends the sides of a span to parse_page_ref. The first bad item
 * ends the parse with a message that quotes it.
 */
#include "model/page_ranges.h"

#include "model/unicode.h"

namespace keslo {
namespace {

constexpr std::string_view kOpen = "\u201C", kClose = "\u201D";

std::string quoted(std::string_view item) { return std::string(kOpen) + std::string(item) + std::string(kClose); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

Result<PageRange> parse_item(std::string_view item) {
  const std::string lower = ascii_lower(item);
  if (lower == "even") return PageRange{Parity::even};
  if (lower == "odd") return PageRange{Parity::odd};

  // The dashes are unified in a copy, so messages still quote the item as typed: "3 to 5" becomes
  // "3-5" here.
  std::string text(item);
  replace_all(text, "\u2013", "-");
  replace_all(text, "\u2014", "-");
  replace_all(text, " to ", "-");

  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    auto ref = parse_page_ref(text, item);
    if (!ref) return error(ref.error());
    return PageRange{PageSpan{*ref, *ref}};
  }
  const std::string_view start_text = std::string_view(text).substr(0, dash);
  const std::string_view end_text = std::string_view(text).substr(dash + 1);
  // A blank side keeps its default: "-5" means 1 to 5, "4-" means 4 to the last page.
  PageRef start = PageRef::number(1), end = PageRef::last();
  if (!is_blank(start_text)) {
    auto r = parse_page_ref(start_text, item);
    if (!r) return error(r.error());
    start = *r;
  }
  if (!is_blank(end_text)) {
    auto r = parse_page_ref(end_text, item);
    if (!r) return error(r.error());
    end = *r;
  }
  // The page count isn't known here, so an end of "last" goes with any start. Otherwise start must
  // hold a number before it is dereferenced; "5-2" fails and suggests "2-5".
  if (!end.is_last()) {
    if (start.is_last()) return error(quoted(item) + " is backwards");
    if (*end.page < *start.page)
      return error(quoted(item) + " is backwards (try " + std::to_string(*end.page) + "-" +
                   std::to_string(*start.page) + ")");
  }
  return PageRange{PageSpan{start, end}};
}

}  // namespace

Result<PageRef> parse_page_ref(std::string_view text, std::string_view item) {
  const std::string_view t = trim_unicode(text);
  const std::string lower = ascii_lower(t);
  if (lower == "end" || lower == "last") return PageRef::last();

  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto not_a_range = [&] { return error(quoted(item) + " isn't a page range"); };
  if (digits.empty()) return not_a_range();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return not_a_range();
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow on a long run of digits.
    if (value > 4294967295ULL) return not_a_range();
  }
  if (value == 0) return error(quoted(item) + ": pages start at 1");
  return PageRef::number(static_cast<std::uint32_t>(value));
}

Result<std::vector<PageRange>> parse_page_ranges(std::string_view text) {
  std::vector<PageRange> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t cut = text.find_first_of(",;", pos);
    if (cut == std::string_view::npos) cut = text.size();
    const std::string_view item = trim_unicode(text.substr(pos, cut - pos));
    if (!item.empty()) {
      auto r = parse_item(item);
      if (!r) return error(r.error());
      out.push_back(*r);
    }
    // After the last item cut is text.size(), so pos passes it and the loop ends.
    pos = cut + 1;
  }
  if (out.empty()) return error("Enter at least one page range, e.g. 1-3, 4-");
  return out;
}

}  // namespace keslo
