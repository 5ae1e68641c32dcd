#include "tools/split/sanitize_file_name.h"

#include <gtest/gtest.h>

namespace keslo {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeFileName, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Q1/Q2: Results", "Q1_Q2_ Results"},
      {"a<b>c\"d\\e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"  Chapter 1. . ", "Chapter 1"},
      {"\tReport", "_Report"},  // replaced before the trim
      {"x\x7F" "y\xC2\x85z\xC2\xA0", "x_y_z"},  // DEL and U+0085 replaced; U+00A0 trimmed
      {"con", "con_"},
      {"Con.part1", "Con.part1_"},
      {"LPT9.txt", "LPT9.txt_"},
      {"COM0", "COM0"},
      {"console", "console"},
      {".hidden", "_hidden"},
      {"..", "part"},
      {"...", "part"},
      {"", "part"},
      {"   ", "part"},
      {"a/../b", "a_.._b"},
      {repeat("a", 200), repeat("a", 120)},
      {repeat("é", 200), repeat("é", 120)},  // characters, not bytes
      {repeat("a", 119) + ". tail", repeat("a", 119)},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace keslo
