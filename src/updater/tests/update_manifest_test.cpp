/*
 * Checks how a manifest text becomes an update record, and how that record becomes the JSON for
 * the page. The first test runs a table of manifests against the running version 0.3.2 and expects
 * a record, no update or an exact error sentence. The second follows the package's address and
 * signature into the record, then builds records by hand to see which notes survive and which turn
 * into null.
 */
#include <gtest/gtest.h>

#include "updater/update_info.h"
#include "updater/update_manifest.h"

namespace keslo {
namespace {

// Pastes both arguments into the JSON without escaping, so a case can pass an entry with missing,
// repeated or wrongly typed fields. The signature is never decoded while a manifest is read, so
// its text only has to be a JSON string.
std::string manifest(const std::string& version, const std::string& entry =
                                                     R"({"url":"https://u.example/p.tar.zst","signature":"c2ln"})") {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2024-01-01","platforms":{"linux-x86_64":)" +
         entry + "}}";
}

TEST(UpdateManifest, NewerVersionsGiveThisPlatformsPackage) {
  // At most one of `version` and `error` is set. With both null the manifest must be read without
  // error and yield no update.
  struct Case {
    std::string text;
    bool loopback_allowed;
    const char* version;  // the record's version; null: no update
    const char* error;    // the check's sentence; null: read
  };
  const Case cases[] = {
      {manifest("0.3.3"), false, "0.3.3", nullptr},
      {manifest("0.3.10"), false, "0.3.10", nullptr},
      {manifest("1.0.0-rc.1"), false, "1.0.0-rc.1", nullptr},
      {manifest("0.3.3+build.7"), false, "0.3.3+build.7", nullptr},
      {manifest("0.3.2"), false, nullptr, nullptr},
      {manifest("0.3.2+other"), false, nullptr, nullptr},
      {manifest("0.3.2-rc.9"), false, nullptr, nullptr},
      {manifest("0.2.99"), false, nullptr, nullptr},
      // An equal or older version whatever its entries hold.
      {manifest("0.3.1", R"({"url":"ftp://x"})"), false, nullptr, nullptr},
      {R"({"version":"0.3.1"})", false, nullptr, nullptr},
      {manifest("0.3.3", R"({"url":"http://127.0.0.1:8123/p","signature":"c2ln"})"), true, "0.3.3", nullptr},
      {manifest("0.3.3", R"({"url":"http://127.0.0.1:8123/p","signature":"c2ln"})"), false, nullptr,
       "The update information can't be read: the package's address isn't https"},
      {manifest("0.3.3", R"({"url":"http://127.0.0.1.example/p","signature":"c2ln"})"), true, nullptr,
       "The update information can't be read: the package's address isn't https"},
      {manifest("0.3.3", R"({"url":"http://u.example/p","signature":"c2ln"})"), false, nullptr,
       "The update information can't be read: the package's address isn't https"},
      {manifest("0.3.3", R"({"url":"https:///p","signature":"c2ln"})"), false, nullptr,
       "The update information can't be read: the package's address isn't https"},
      {R"({"version":"0.3.3","platforms":{"darwin-aarch64":{"url":"https://u/p","signature":"s"}}})", false, nullptr,
       "There's no update package for this system"},
      {R"({"version":"0.3.3"})", false, nullptr, "There's no update package for this system"},
      {manifest("0.3.3", R"({"url":"https://u/p"})"), false, nullptr,
       "The update information can't be read: missing field `signature`"},
      {manifest("0.3.3", R"({"url":"https://u/p","signature":5})"), false, nullptr,
       "The update information can't be read: invalid type: integer `5`, expected a string"},
      {manifest("0.3.3", R"({"url":"https://u/p","url":"https://v/p","signature":"s"})"), false, nullptr,
       "The update information can't be read: duplicate field `url`"},
      {R"({"version":"0.3.3","platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"},"linux-x86_64":{}}})",
       false, nullptr, "The update information can't be read: duplicate field `linux-x86_64`"},
      {R"({"version":"0.3.3","version":"0.3.4","platforms":{}})", false, nullptr,
       "The update information can't be read: duplicate field `version`"},
      {manifest("v0.3.3"), false, nullptr,
       "The update information can't be read: the version \"v0.3.3\" isn't a semantic version"},
      {manifest("0.3"), false, nullptr,
       "The update information can't be read: the version \"0.3\" isn't a semantic version"},
      {R"({"version":3})", false, nullptr,
       "The update information can't be read: invalid type: integer `3`, expected a string"},
      {R"({"notes":"n"})", false, nullptr, "The update information can't be read: missing field `version`"},
      {R"({"version":"0.3.3","notes":7})", false, nullptr,
       "The update information can't be read: invalid type: integer `7`, expected a string"},
      {R"({"version":"0.3.3","platforms":[]})", false, nullptr,
       "The update information can't be read: invalid type: sequence, expected a map of platforms"},
      {R"(["0.3.3"])", false, nullptr,
       "The update information can't be read: invalid type: sequence, expected an update manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_update_manifest(c.text, "0.3.2", c.loopback_allowed);
    // An error case ends here, because a failed result holds no value for the checks below to look
    // at.
    if (c.error) {
      ASSERT_FALSE(read) << "no error";
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    // `read` and `*read` answer different questions: the first says whether the manifest could be
    // read, the second whether it announces an update.
    if (!c.version) {
      EXPECT_FALSE(*read);
      continue;
    }
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->version, c.version);
    // The running version is copied into the record next to the announced one, which keeps the
    // manifest's spelling, such as "0.3.3+build.7".
    EXPECT_EQ((*read)->current_version, "0.3.2");
  }
  // Text after the object, and no text at all, are unreadable too; the reason is the parser's.
  const std::string unreadable = "The update information can't be read: ";
  // The empty text is written as std::string() so that both list elements have the same type; a
  // bare "" would keep the loop's list type from being deduced.
  for (const std::string& text : {manifest("0.3.3") + "x", std::string()}) {
    auto read = read_update_manifest(text, "0.3.2", false);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with(unreadable)) << read.error();
  }
}

TEST(UpdateManifest, RecordCarriesThePackageAndTheNotesRule) {
  auto read = read_update_manifest(manifest("0.4.0", R"({"url":"https://u.example/p.tar.zst","signature":"c2ln"})"),
                                   "0.3.2", false);
  // Both layers must hold before the record is reached with (*read)->.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->url, "https://u.example/p.tar.zst");
  EXPECT_EQ((*read)->signature, "c2ln");

  struct Case {
    std::optional<std::string> notes;
    nlohmann::ordered_json expected;
  };
  // A null `expected` stands for JSON null. The fourth case mixes blanks that take several bytes
  // in UTF-8, such as U+00A0 and U+3000, so a check of single ASCII bytes wouldn't find them
  // blank. Notes with one visible character keep their surrounding blanks and line breaks.
  const Case cases[] = {
      {std::nullopt, nullptr},
      {"", nullptr},
      {" \t\r\n", nullptr},
      {"\u00a0\u2028\u3000\u0085\u000b\u000c", nullptr},
      {"  Fixes.\n", "  Fixes.\n"},
      {"\u200b", "\u200b"},  // ZERO WIDTH SPACE is not White_Space
      {"\u001c", "\u001c"},  // nor is a file separator
      {"\n\n-", "\n\n-"},
  };
  for (const Case& c : cases) {
    // The fields are filled by position: version, running version, notes, address, signature.
    UpdateRecord record{"0.4.0", "0.3.2", c.notes, "https://u/p", "s"};
    const auto info = update_info(record);
    // Comparing the dumped text also fixes the order of the keys, and fails if the address or
    // signature appears in the output. The nested braces become an object because each inner list
    // is a pair that starts with a string.
    EXPECT_EQ(info.dump(), nlohmann::ordered_json({{"version", "0.4.0"}, {"currentVersion", "0.3.2"},
                                                   {"notes", c.expected}})
                               .dump())
        << (c.notes ? *c.notes : "(none)");
  }
}

}  // namespace
}  // namespace keslo
