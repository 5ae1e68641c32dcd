/*
 * Checks which texts count as semantic versions and how parsed versions rank. The first test asks
 * for a plain yes or no; the second parses a list sorted by rank and compares each entry with
 * itself and with the later ones, in both directions.
 */
#include <gtest/gtest.h>

#include "updater/semver.h"

namespace keslo {
namespace {

TEST(SemVer, ReadsOnlySemanticVersions) {
  // 18446744073709551615 is the largest unsigned 64-bit value: it passes as a major number, and
  // one more fails in the list below.
  for (const char* good : {"0.3.2", "1.0.0-rc.1", "10.20.30+build.5", "1.0.0-alpha-1", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92", "1.0.0+21AF26D3---117B344092BD", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(is_semantic_version(good)) << good;
  }
  for (const char* bad : {"0.3", "0.3.2.1", "01.2.3", "1.02.3", "1.2.x", "", "1.2.3-", "1.2.3+", "v1.2.3", "1..3",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ",
                          "18446744073709551616.0.0", "-1.2.3"}) {
    EXPECT_FALSE(is_semantic_version(bad)) << bad;
  }
}

// Each version ranks strictly below the next one, and equal to itself.
TEST(SemVer, PrecedenceFollowsTheStandardOrder) {
  // A new entry must go in at its rank, since position is the expectation. Numeric identifiers
  // compare as numbers, so beta.2 comes before beta.11. The 23-digit identifier doesn't fit 64
  // bits, yet must rank above 1 and below the letter a.
  const char* ordered[] = {"0.3.1",         "0.3.2-alpha",      "0.3.2-alpha.1", "0.3.2-alpha.beta",
                           "0.3.2-beta",    "0.3.2-beta.2",     "0.3.2-beta.11", "0.3.2-rc.1",
                           "0.3.2",         "0.3.10",           "0.10.0",        "2.0.0",
                           "10.0.0-1",      "10.0.0-99999999999999999999999", "10.0.0-a", "10.0.0"};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    ASSERT_TRUE(a) << ordered[i];
    EXPECT_EQ(compare_precedence(*a, *a), std::strong_ordering::equal) << ordered[i];
    for (std::size_t j = i + 1; j < std::size(ordered); ++j) {
      auto b = parse_semver(ordered[j]);
      ASSERT_TRUE(b) << ordered[j];
      EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[j];
      EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater) << ordered[j] << " > " << ordered[i];
    }
  }
  // Build metadata takes no part.
  EXPECT_EQ(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(*parse_semver("1.0.0-rc.1+x"), *parse_semver("1.0.0-rc.1")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace keslo
