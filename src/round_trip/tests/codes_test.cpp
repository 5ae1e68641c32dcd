// Finding codes as an answer may write them, and restoring a text with a matter's values.
#include "round_trip/codes.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "round_trip/restore.h"
#include "round_trip/tests/fake_keychain.h"

namespace keslo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// "code|plural@start-end" per found code, joined by ", ".
std::string found(std::string_view text) {
  // Offsets count bytes and the end is exclusive: "PAN_12" alone gives "PAN_12@0-6". A text
  // without codes gives "", which is how the tables below write "not a code".
  std::string out;
  for (const FoundCode& f : find_codes(text)) {
    if (!out.empty()) out += ", ";
    // More than one candidate means the text can be read in more than one way, and their order
    // matters to restoring: "Client_As" prints "Client_AS|Client_A", the reading with the whole
    // suffix first.
    for (std::size_t i = 0; i < f.candidates.size(); ++i) out += (i ? "|" : "") + f.candidates[i];
    out += "@" + std::to_string(f.start) + "-" + std::to_string(f.end);
  }
  return out;
}

TEST(Codes, ThePatternListsTheWordsLongestFirst) {
  EXPECT_TRUE(build_code_regex().ok());
  // Kinds of equal length stand in alphabetical order, as in "DOB|PAN|SSN|UAN|UPI", so the pattern
  // text is fully determined. The three groups are the kind, up to three separators, and a suffix
  // of one to three letters or one to five digits.
  EXPECT_EQ(code_pattern_text(),
            "(?i)(Passport|Aadhaar|Account|Address|Licence|Routing|VoterID|Client|Email|GSTIN|Phone|Card|IFSC|Item|"
            "DOB|PAN|SSN|UAN|UPI)([ _\\-\\\\]{0,3})([A-Za-z]{1,3}|[0-9]{1,5})");
}

TEST(Codes, WrittenFormsThatCountAndThoseThatDoNot) {
  // The pattern alone accepts more than counts as a code, so many rows match it and are refused
  // afterwards. "PAN_123456" matches as far as "PAN_12345" and fails on the digit that follows;
  // "Client_12" and "Card_AB" have a suffix of the wrong sort for their kind. With spaces as the
  // separator the case as written matters: "Client B" counts, "Client b" does not, while
  // "client_b" does and is turned into "Client_B".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PAN_12", "PAN_12@0-6"},
      {"PAN 12", "PAN_12@0-6"},
      {"pan 12", ""},  // only spaces, and the kind begins in lower case
      {"pan-12", "PAN_12@0-6"},
      {"PAN12", "PAN_12@0-5"},
      {"PAN_012", ""},
      {"PAN_123456", ""},  // the match ends after five digits, before a digit
      {"XPAN_1", ""},
      {"client_b", "Client_B@0-8"},
      {"Client B", "Client_B@0-8"},
      {"Client b", ""},
      {"ClientB", ""},
      {"Client_ABCD", ""},
      {"Client_As", "Client_AS|Client_A@0-9"},
      {"Client_12", ""},
      {"Card_AB", ""},
      {"PAN\\_12", "PAN_12@0-7"},  // a Markdown escape
      {"x_PAN_1 and PAN_2_x", "PAN_1@2-7, PAN_2@12-17"},  // "_" joins no words
      {"Client  A", "Client_A@0-9"},
      {"PAN    12", ""},  // four spaces
      {"Pa\xc5\xbf\xc5\xbfport_1", ""},  // the long s folds to "s" in the pattern, not in the word
      {"Emails 3", ""},  // "Emails" takes the suffix "s"; the restart never reaches "Email"
      {"\xc3\xa9PAN_7\xc3\xa9", "PAN_7@2-7"},  // bytes outside ASCII are no word characters
      {"see ssn-45, UPI 7 and VoterID_3.", "SSN_45@4-10, UPI_7@12-17, VoterID_3@22-31"},
  };
  // The input is printed on failure, since the row's expectation alone would not tell which
  // writing broke.
  for (const auto& [text, expected] : cases) EXPECT_EQ(found(text), expected) << text;
}

TEST(Codes, TheCodeMapTakesTextPairsAndTheLaterOfTwo) {
  // Only the two PAN_1 entries have text for both code and value. The others drop out without an
  // error: a number as value, a number as code, a bare string, and an entry without a value.
  json entries = {{{"code", "PAN_1"}, {"value", "a"}}, {{"code", "PAN_1"}, {"value", "b"}},
                  {{"code", "PAN_2"}, {"value", 2}},   {{"code", 3}, {"value", "c"}},
                  "PAN_4",                             {{"code", "PAN_5"}}};
  EXPECT_EQ(entries_to_code_map(entries), (CodeMap{{"PAN_1", "b"}}));
  // An object in place of the array gives an empty map, not a failure.
  EXPECT_TRUE(entries_to_code_map(json::object()).empty());
}

// The id must have at least 14 characters, because substr(14) throws on a shorter one. With the
// default id the name becomes "Case aa".
Matter case_matter(json entries, std::string id = "00000000000000aa", std::uint64_t last_used = 1) {
  return Matter{id, "Case " + id.substr(14), 1, last_used,
                {{"version", 1}, {"matter", "Case"}, {"entries", std::move(entries)}}};
}

json entry(std::string code, std::string value) { return {{"code", std::move(code)}, {"value", std::move(value)}}; }

// One JSON object per line, so a wrong cut between pieces shows up even when the joined text would
// be the same.
std::string pieces_of(const RestoreResult& r) {
  std::string out;
  for (const auto& p : r.pieces) out += p.to_value().dump() + "\n";
  return out;
}

TEST(Restore, ReplacesKnownCodesAndCutsUnknownOnesOut) {
  const Matter m = case_matter({entry("Client_A", "Jane Doe"), entry("PAN_12", "ABCDE1234F")});
  // Each occurrence takes a different path: "PAN 12" is looked up as PAN_12, "client-b" is a
  // well-formed code that this matter lacks, and "Client_As" falls back from Client_AS to Client_A
  // and keeps its "s".
  const RestoreResult r =
      restore_with_matter(m, "Client_A met client-b about PAN 12; the Client_As signed. Email_3 twice: email_3.");
  EXPECT_EQ(r.text, "Jane Doe met client-b about ABCDE1234F; the Jane Does signed. Email_3 twice: email_3.");
  // Client_A, PAN 12 and Client_As make three; the three unknown codes add nothing.
  EXPECT_EQ(r.restored, 3u);
  EXPECT_EQ(r.unknown, (std::vector<std::string>{"client-b", "Email_3", "email_3"}));
  // The "s" left over from "Client_As" is a text piece of its own, not joined to " signed. " after
  // it. Merging neighbouring text pieces would leave the text unchanged but break this list.
  EXPECT_EQ(pieces_of(r),
            R"({"type":"value","text":"Jane Doe","code":"Client_A"}
{"type":"text","text":" met "}
{"type":"unknown","text":"client-b"}
{"type":"text","text":" about "}
{"type":"value","text":"ABCDE1234F","code":"PAN_12"}
{"type":"text","text":"; the "}
{"type":"value","text":"Jane Doe","code":"Client_A"}
{"type":"text","text":"s"}
{"type":"text","text":" signed. "}
{"type":"unknown","text":"Email_3"}
{"type":"text","text":" twice: "}
{"type":"unknown","text":"email_3"}
{"type":"text","text":"."}
)");
  // Iterating an ordered_json gives the keys in the order they were inserted, so this checks the
  // order that a reader of the output sees.
  const auto keys = r.to_value();
  std::vector<std::string> order;
  for (const auto& item : keys.items()) order.push_back(item.key());
  EXPECT_EQ(order, (std::vector<std::string>{"matter", "pieces", "text", "restored", "unknown"}));

  // The plural form is a code of its own when the matter knows it.
  const RestoreResult plural = restore_with_matter(case_matter({entry("Client_AS", "Acme"), entry("Client_A", "x")}),
                                                   "the Client_As");
  // Both candidates are known here and the first one wins. Had Client_A been taken, the text would
  // be "the xs".
  EXPECT_EQ(plural.text, "the Acme");
  EXPECT_EQ(pieces_of(plural), "{\"type\":\"text\",\"text\":\"the \"}\n{\"type\":\"value\",\"text\":\"Acme\",\"code\":\"Client_AS\"}\n");

  // Without codes the text comes back whole; an empty text has no piece.
  EXPECT_EQ(pieces_of(restore_with_matter(m, "nothing here")), "{\"type\":\"text\",\"text\":\"nothing here\"}\n");
  // No text piece is added for an empty stretch, which is also why the first test's list begins
  // directly with a value piece.
  const RestoreResult empty = restore_with_matter(m, "");
  EXPECT_TRUE(empty.pieces.empty());
  EXPECT_EQ(empty.restored, 0u);
}

TEST(Restore, TheAutomaticChoiceTakesTheMatterThatKnowsTheMostOccurrences) {
  struct Case {
    const char* what;
    std::vector<Matter> matters;  // listed most recently used first
    std::string text;
    // A sentence carries a leading "!" so that it can't be mistaken for an id.
    std::string chosen;  // the chosen matter's id, or the sentence
  };
  const std::string a = "000000000000000a", b = "000000000000000b";
  // In the first row each matter knows two of the three codes, and b wins with last use 20 against
  // 10, although it is saved second. In the third row a knows a single code, but it occurs three
  // times and beats the two occurrences b knows.
  const std::vector<Case> cases = {
      {"both know two of three: the more recent", {case_matter({entry("PAN_1", "1"), entry("PAN_2", "2")}, a, 10),
                                                   case_matter({entry("PAN_2", "2"), entry("PAN_3", "3")}, b, 20)},
       "PAN_1 PAN_2 PAN_3", b},
      {"the older knows three", {case_matter({entry("PAN_1", "1"), entry("PAN_2", "2"), entry("PAN_3", "3")}, a, 10),
                                 case_matter({entry("PAN_2", "2"), entry("PAN_3", "3")}, b, 20)},
       "PAN_1 PAN_2 PAN_3", a},
      {"occurrences count, not distinct codes", {case_matter({entry("PAN_1", "1")}, a, 10),
                                                 case_matter({entry("PAN_2", "2"), entry("PAN_3", "3")}, b, 20)},
       "PAN_1 PAN_1 PAN_1 PAN_2 PAN_3", a},
      {"a plural candidate counts", {case_matter({entry("Client_A", "x")}, a, 10)}, "Client_As", a},
      {"nobody knows them", {case_matter({entry("PAN_9", "9")}, a, 10)}, "PAN_1", "!No saved matter has these codes"},
      {"no saved matter", {}, "PAN_1", "!No saved matter has these codes"},
      {"no code at all", {case_matter({entry("PAN_1", "1")}, a, 10)}, "plain words", "!There are no codes in this text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::FakeKeychain keychain;
    // Thirty-two bytes is the length the store accepts for a key, so it finds one and has no need
    // to make it.
    keychain.item = std::string(32, 'k');
    MatterFiles store(dir.path(), keychain);
    for (const auto& m : c.matters) ASSERT_TRUE(store.save(m).ok());
    auto r = restore_codes(store, c.text, std::nullopt);
    EXPECT_EQ(r.ok() ? r->matter.id : "!" + r.error(), c.chosen);
  }
}

TEST(Restore, AGivenMatterIsLoadedAndNothingChanges) {
  testing::TempDir dir;
  testing::FakeKeychain keychain;
  keychain.item = std::string(32, 'k');
  MatterFiles store(dir.path(), keychain);
  const Matter m = case_matter({entry("PAN_1", "v")});
  ASSERT_TRUE(store.save(m).ok());
  // The last use is part of the sealed plaintext, so comparing the whole file also catches a
  // restore that renews it.
  const std::string before = testing::read_file(dir / "00000000000000aa.bin");
  auto r = restore_codes(store, "PAN_1", std::string("00000000000000aa"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text, "v");
  EXPECT_EQ(testing::read_file(dir / "00000000000000aa.bin"), before);
  // An empty id is still a given id. If it were treated like nullopt, the automatic choice would
  // find the matter that knows PAN_1 and succeed.
  EXPECT_EQ(restore_codes(store, "PAN_1", std::string("")).error(), "Unknown matter");
  // A well-formed id without a file gets a different sentence from an id that is malformed.
  EXPECT_EQ(restore_codes(store, "PAN_1", std::string("00000000000000bb")).error(), "This matter no longer exists");

  ASSERT_TRUE(save_restored_text(dir / "out.txt", "old and longer").ok());
  // The second text has 7 bytes against 14, so anything left of the first would show if the file
  // were not truncated.
  ASSERT_TRUE(save_restored_text(dir / "out.txt", "new \xe2\x80\x94").ok());
  EXPECT_EQ(testing::read_file(dir / "out.txt"), "new \xe2\x80\x94");
  // The parent folder is not created on the way; the system's own text follows the fixed prefix.
  EXPECT_EQ(save_restored_text(dir / "missing" / "out.txt", "x").error(), "Could not save it: No such file or directory");
}

}  // namespace
}  // namespace keslo
