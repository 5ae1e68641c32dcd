/*
 * Pins the start check's messages and their precedence, the worker's options and the summary
 * sentence. Tests that depend on the name model share a fixture that points VRM_NAME_MODEL_DIR at
 * a temporary folder, which holds no model until install_model fills it. That variable belongs to
 * the whole process, so the fixture clears it after each test. The summary test needs no folder
 * and stands outside the fixture.
 */
#include "redact/redact_services.h"
#include "name_model/name_model.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Enabled with all eight levels at keep is the baseline: each case then turns on only what it is
// about.
RedactSettings all_keep() {
  RedactSettings s;
  s.enabled = true;
  s.names = s.account = s.card = s.govId = s.email = s.phone = s.dob = s.address = RedactLevel::keep;
  return s;
}

class RedactServicesTest : public ::testing::Test {
 protected:
  // The last argument replaces a value already in the environment, so an inherited folder is not
  // used.
  void SetUp() override { ::setenv("VRM_NAME_MODEL_DIR", model_.c_str(), 1); }
  void TearDown() override { ::unsetenv("VRM_NAME_MODEL_DIR"); }
  // Creates each listed file empty and stretches it to its expected size. The content is no real
  // model, so this serves the installed check and nothing that loads one.
  void install_model() {
    for (const auto& f : kNameModelFiles) {
      std::ofstream(model_ / f.local_name).close();
      fs::resize_file(model_ / f.local_name, f.size);
    }
  }
  testing::TempDir tmp_;
  // Must stay below tmp_: members are initialised in declaration order, and this one takes its
  // path from it.
  fs::path model_ = tmp_.path();
};

TEST_F(RedactServicesTest, ValidateRulesInOrder) {
  const std::string nothing = "Choose what to redact, or turn redaction off.";
  const std::string matter = "Choose a matter for the codes.";
  const std::string finder = "Download the name finder first, or turn off “Find names automatically”.";
  struct Case {
    const char* what;
    std::function<void(RedactSettings&)> edit;
    std::string expected;  // empty: valid
  } cases[] = {
      {"redaction off never complains", [](RedactSettings& s) { s.enabled = false; s.style = RedactStyle::codes; }, ""},
      {"everything kept", [](RedactSettings&) {}, nothing},
      {"names kept, terms given", [](RedactSettings& s) { s.terms = {"Acme"}; }, nothing},
      {"names level on but no finder and no terms", [](RedactSettings& s) { s.names = RedactLevel::full; }, nothing},
      {"names with terms", [](RedactSettings& s) { s.names = RedactLevel::partial; s.terms = {"Acme"}; }, ""},
      {"one pattern kind", [](RedactSettings& s) { s.dob = RedactLevel::partial; }, ""},
      {"nothing beats the missing matter", [](RedactSettings& s) { s.style = RedactStyle::codes; }, nothing},
      {"codes without a matter", [](RedactSettings& s) { s.email = RedactLevel::full; s.style = RedactStyle::codes; }, matter},
      {"codes with a matter", [](RedactSettings& s) {
         s.email = RedactLevel::full; s.style = RedactStyle::codes; s.matter = "0123456789abcdef"; }, ""},
      {"matter beats the finder", [](RedactSettings& s) {
         s.email = RedactLevel::full; s.style = RedactStyle::codes; s.findNames = true; }, matter},
      {"finder wanted but not installed", [](RedactSettings& s) { s.names = RedactLevel::full; s.findNames = true; }, finder},
  };
  for (const auto& c : cases) {
    RedactSettings s = all_keep();
    c.edit(s);
    const Status st = s.validate();
    EXPECT_EQ(st.ok() ? std::string() : st.error(), c.expected) << c.what;
  }

  // Comes after the table, whose finder case needs the model still missing.
  install_model();
  RedactSettings s = all_keep();
  s.names = RedactLevel::full;
  s.findNames = true;
  EXPECT_TRUE(s.validate().ok());
}

TEST_F(RedactServicesTest, WorkerOptionsAddTheNameModelFolder) {
  RedactSettings s;
  s.matter = "0123456789abcdef";
  // Built from to_value, so only the added key is under test here.
  json expected = s.to_value();
  expected["nameModel"] = model_.native();
  EXPECT_EQ(redact_worker_options(s), expected);

  ::unsetenv("VRM_NAME_MODEL_DIR");  // and start-up set no folder in this process
  EXPECT_TRUE(redact_worker_options(s).at("nameModel").is_null());
  // The key stays with a null value, so nameModel is one of the 14.
  EXPECT_EQ(redact_worker_options(s).size(), 14u);
}

// Only unsigned integers give a sentence: -1 parses as signed, 2.0 as a float and "3" as text,
// while [3] has no members to look up.
TEST(RedactionSummary, FromRedactedCount) {
  struct Case {
    const char* extras;  // nullptr: no extras
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({"redactedCount":0})", "Nothing found to redact — check the text yourself"},
      {R"({"redactedCount":1})", "1 item redacted"},
      {R"({"redactedCount":12})", "12 items redacted"},
      {R"({"redactedCount":-1})", std::nullopt},
      {R"({"redactedCount":2.0})", std::nullopt},
      {R"({"redactedCount":"3"})", std::nullopt},
      {R"({"other":3})", std::nullopt},
      {R"([3])", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.extras == nullptr) {
      EXPECT_EQ(redaction_summary(nullptr), c.expected);
      continue;
    }
    const json extras = json::parse(c.extras);
    EXPECT_EQ(redaction_summary(&extras), c.expected) << c.extras;
  }
}

}  // namespace
}  // namespace keslo
