#include "tools/split/sanitize_file_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace keslo {
namespace {

// The cases live in one table that the page's copy of this rule is tested against as well, so
// the two cannot drift apart.
TEST(SanitizeFileName, SharedTable) {
  std::ifstream in(KESLO_SANITIZE_CASES);
  ASSERT_TRUE(in) << KESLO_SANITIZE_CASES;
  const auto cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto given = c.at("in").get<std::string>();
    EXPECT_EQ(sanitize_file_name(given), c.at("out").get<std::string>()) << c.at("why").get<std::string>();
  }
}

// JSON and the page's strings hold only valid Unicode, so this case stays here.
TEST(SanitizeFileName, InvalidUtf8BecomesTheReplacementCharacter) {
  EXPECT_EQ(sanitize_file_name("bad\xFFutf8"), "bad\xEF\xBF\xBDutf8");
}

}  // namespace
}  // namespace keslo
