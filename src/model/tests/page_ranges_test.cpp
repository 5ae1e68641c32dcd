/*
 * Runs parse_page_ranges over two tables: texts it accepts, with the ranges they give, and texts
 * it refuses, with the exact message. The three helpers build the expected ranges, in which an end
 * is either a page number or the last page. Messages are compared in full, so a change of wording
 * in the parser has to be made here too.
 */
#include "model/page_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keslo {
namespace {

PageRange span(std::uint32_t a, std::uint32_t b) { return PageSpan{PageRef::number(a), PageRef::number(b)}; }
PageRange to_last(std::uint32_t a) { return PageSpan{PageRef::number(a), PageRef::last()}; }
PageRange last_last() { return PageSpan{PageRef::last(), PageRef::last()}; }

struct Accepted {
  std::string text;
  std::vector<PageRange> ranges;
};

TEST(PageRanges, AcceptedTexts) {
  // A missing start means page 1 and a missing end means the last page, so a lone dash covers the
  // whole document. A single page becomes a span with equal ends, and repeated or unsorted items
  // are neither merged nor sorted.
  const std::vector<Accepted> cases = {
      {"1-3, 5; 8-end, even", {span(1, 3), span(5, 5), to_last(8), Parity::even}},
      {"-5", {span(1, 5)}},
      {"3-", {to_last(3)}},
      {" - ", {to_last(1)}},
      {"last", {last_last()}},
      {"End", {last_last()}},
      {"LAST-last", {last_last()}},
      {"2-end", {to_last(2)}},
      {"2 to 4", {span(2, 4)}},
      {"2 \u2013 4", {span(2, 4)}},
      {"2\u20144", {span(2, 4)}},
      {"+7", {span(7, 7)}},
      {" \t7\u00A0 ", {span(7, 7)}},
      {"EVEN", {Parity::even}},
      {"  odd ", {Parity::odd}},
      {"5,1-2,1-2", {span(5, 5), span(1, 2), span(1, 2)}},  // kept as written
      {"4294967295", {span(4294967295u, 4294967295u)}},
      {"3-3", {span(3, 3)}},
  };
  for (const auto& c : cases) {
    auto r = parse_page_ranges(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.ranges) << c.text;
  }
}

TEST(PageRanges, MessagesQuoteTheTrimmedItem) {
  // The hint swaps the two ends and uses a plain hyphen even if the input had a dash; last-3 gets
  // no hint. The words end, last, even and odd match in any case, but "to" only in lower case.
  // 4294967296 is one more than a 32-bit page number can hold, and a text with separators alone
  // counts as empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5-3", "\u201C5-3\u201D is backwards (try 3-5)"},
      {" 5 \u2013 3 ", "\u201C5 \u2013 3\u201D is backwards (try 3-5)"},
      {"last-3", "\u201Clast-3\u201D is backwards"},
      {"0", "\u201C0\u201D: pages start at 1"},
      {"0-4", "\u201C0-4\u201D: pages start at 1"},
      {"4-0", "\u201C4-0\u201D: pages start at 1"},
      {"1-2-3", "\u201C1-2-3\u201D isn't a page range"},
      {"abc", "\u201Cabc\u201D isn't a page range"},
      {"1.5", "\u201C1.5\u201D isn't a page range"},
      {"+", "\u201C+\u201D isn't a page range"},
      {"-1-", "\u201C-1-\u201D isn't a page range"},
      {"4294967296", "\u201C4294967296\u201D isn't a page range"},
      {"99999999999999999999999", "\u201C99999999999999999999999\u201D isn't a page range"},
      {"2 TO 4", "\u201C2 TO 4\u201D isn't a page range"},
      {"evens", "\u201Cevens\u201D isn't a page range"},
      {"\uFF17", "\u201C\uFF17\u201D isn't a page range"},  // a full-width digit is not a digit
      {"", "Enter at least one page range, e.g. 1-3, 4-"},
      {" \u3000 ", "Enter at least one page range, e.g. 1-3, 4-"},
      {",;,", "Enter at least one page range, e.g. 1-3, 4-"},
      {"1-3, x, 5-2", "\u201Cx\u201D isn't a page range"},  // the first bad item ends the parse
  };
  for (const auto& [text, message] : cases) {
    auto r = parse_page_ranges(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
  EXPECT_EQ(std::string("Enter at least one page range, e.g. 1-3, 4-").size(), 43u);
}

}  // namespace
}  // namespace keslo
