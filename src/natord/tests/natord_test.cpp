#include "natord/natord.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string a, b;
  std::optional<std::string> base;
  int expected;  // sign of natord_compare_paths(a, b)
};

// The path's components joined again: what "the same component for component" means here.
std::string canon(const fs::path& p) {
  std::string out;
  for (const auto& part : p) {
    const std::string t = part.native();
    if (t.empty() || t == ".") continue;
    out += t == "/" ? "" : "/" + t;
  }
  return out;
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(NaturalOrder, ComparesPathsAsAPersonExpects) {
  const std::string thirty(30, '9');
  const std::vector<Case> cases = {
      {"page2.pdf", "page10.pdf", {}, -1},
      {"page9.pdf", "page10.pdf", {}, -1},
      {"page2.pdf", "page02.pdf", {}, -1},
      {"page02.pdf", "page002.pdf", {}, -1},
      {"Page2.pdf", "page2.pdf", {}, -1},  // equal lower-cased, then raw bytes
      {"a1.pdf", "a.pdf", {}, -1},
      {"10 b.pdf", "b.pdf", {}, -1},
      {"/in/10.pdf", "/in/x/2.pdf", "/in", -1},
      {"/in/x/2.pdf", "/in/10.pdf", "/in", 1},
      {"/one/a.pdf", "/two/a.pdf", {}, -1},  // equal names, full paths decide
      {"a" + thirty + ".pdf", "a99.pdf", {}, 1},
      {"a" + thirty + ".pdf", "a" + thirty + ".pdf", {}, 0},
      {"\u00C4rger10.pdf", "\u00E4rger2.pdf", {}, 1},  // full Unicode lower-casing: Ä == ä
      {"\u00C4b.pdf", "\u00E4a.pdf", {}, 1},
      {"\u0130x.pdf", "i\u0307x.pdf", {}, 1},           // İ lower-cases to i + dot (root locale); then bytes
      {"x01y2.pdf", "x1y02.pdf", {}, 1},                // first differing digit-run length sets the tie
      {"/in/a/b.pdf", "/in/a/b.pdf", "/in", 0},
      {"/in/a//b.pdf", "/in/a/./b.pdf/", "/in", 0},     // repeated separators, inner ".", trailing "/"
      {"/inx/1.pdf", "/in/2.pdf", "/in", -1},           // "/inx" is not under "/in": its name alone counts
      {"/in/b.pdf", "/other/a.pdf", "/in", 1},          // one under the base, one not
      {"/", "a.pdf", {}, -1},                           // no components sort first
      {"..", ".", {}, 1},                               // both without components: full-path tie-break
      {"/a", "./a", {}, -1},                            // root before "."
  };
  for (const auto& c : cases) {
    std::optional<fs::path> base;
    if (c.base) base = fs::path(*c.base);
    EXPECT_EQ(sign(natord_compare_paths(c.a, c.b, base)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(natord_compare_paths(c.b, c.a, base)), -c.expected) << c.b << " vs " << c.a;
  }
  // Invalid bytes both become U+FFFD in the texts; the full paths' raw bytes still tell them apart.
  EXPECT_EQ(sign(natord_compare_paths("b\xFF.pdf", "b\xFE.pdf")), 1);
}

TEST(NaturalOrder, IsATotalOrderOnARandomSet) {
  std::mt19937 rng(7);
  const std::string alphabet = "0aA. b9\xC3\x84/";
  std::vector<fs::path> paths;
  for (int i = 0; i < 120; ++i) {
    std::string s = "/d/";
    const int len = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    paths.emplace_back(s);
  }
  const std::optional<fs::path> base = fs::path("/d");
  for (const auto& a : paths)
    for (const auto& b : paths) {
      const int ab = sign(natord_compare_paths(a, b, base));
      ASSERT_EQ(ab, -sign(natord_compare_paths(b, a, base))) << a << " " << b;
      if (ab == 0) {
        ASSERT_EQ(canon(a), canon(b));
      }
    }
  auto sorted = paths;
  sort_natural(sorted, base);
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = i + 1; j < sorted.size(); ++j)
      ASSERT_LE(sign(natord_compare_paths(sorted[i], sorted[j], base)), 0) << sorted[i] << " " << sorted[j];
}

TEST(NaturalOrder, SplitsAsciiDigitRunsOnly) {
  const auto runs = split_digit_runs("ab12\u0663c0");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (DigitRun{"ab", false}));
  EXPECT_EQ(runs[1], (DigitRun{"12", true}));
  EXPECT_EQ(runs[2], (DigitRun{"\u0663c", false}));  // Arabic-Indic three is an ordinary character
  EXPECT_EQ(runs[3], (DigitRun{"0", true}));
  EXPECT_TRUE(split_digit_runs("").empty());
}

class ModifiedOrder : public ::testing::Test {
 protected:
  fs::path make(const std::string& name, time_t sec, long nsec) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << name;
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }
  testing::TempDir tmp_;
  fs::path dir_ = tmp_.path();
};

TEST_F(ModifiedOrder, EarlierFirstMissingFirstTiesNatural) {
  const fs::path late = make("a.pdf", 2000, 5);
  const fs::path tie10 = make("page10.pdf", 1000, 7);
  const fs::path tie2 = make("page2.pdf", 1000, 7);
  const fs::path nanos = make("z.pdf", 1000, 6);  // one nanosecond earlier than the ties
  const fs::path gone = dir_ / "gone.pdf";
  std::vector<fs::path> paths = {late, tie10, gone, tie2, nanos};
  sort_by_mtime(paths, dir_);
  EXPECT_EQ(paths, (std::vector<fs::path>{gone, nanos, tie2, tie10, late}));

  EXPECT_TRUE(compare_by_mtime_then_natural(tie2, tie10, dir_));
  EXPECT_FALSE(compare_by_mtime_then_natural(tie10, tie2, dir_));
  EXPECT_FALSE(compare_by_mtime_then_natural(tie2, tie2, dir_));
  EXPECT_TRUE(compare_by_mtime_then_natural(gone, nanos));
}

}  // namespace
}  // namespace keslo
