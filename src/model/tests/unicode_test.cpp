/*
 * Checks how the UTF-8 helpers treat white space and malformed bytes, using literal tables of
 * inputs.
 */
#include "model/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keslo {
namespace {

TEST(Unicode, TrimsExactlyTheWhiteSpaceProperty) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t\n\v\f\r a b \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "a b"},
      {"\u001Cx\u001F", "\u001Cx\u001F"},  // information separators are not white space
      {"\u200Bx", "\u200Bx"},              // nor is the zero-width space
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},  // invalid bytes are content
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(std::string(trim_unicode(in)), out) << in;
}

TEST(Unicode, CountsCodePointsAndRepairsInvalidBytes) {
  EXPECT_EQ(code_point_count("\u00E9"), 1u);
  EXPECT_EQ(code_point_count("a\U0001F600"), 2u);
  EXPECT_TRUE(is_valid_utf8("\u00E9\U0001F600"));
  // In turn: a byte that can't start a character, an overlong slash, a surrogate, a cut-off
  // sequence and a value above U+10FFFF.
  for (std::string bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  // The literal is split so that b isn't read as a hex digit; the cut-off pair yields one
  // replacement character.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\uFFFD" "b\uFFFD");
}

}  // namespace
}  // namespace keslo
