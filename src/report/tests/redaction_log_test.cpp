// The "Redaction log" document: two fixtures against content streams computed apart from the
// writer (golden_streams.py), then the words, numbers, orders and page breaks of the layout.
#include "report/redaction_log_pdf.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "report/tests/pdf_check.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A value that does not parse records a non-fatal failure and yields an empty FileLog, so the test
// goes on and reports its other mismatches as well. The failure message carries the JSON, since
// one test may build many logs.
FileLog log_of(const json& value) {
  auto log = FileLog::from_value(value);
  EXPECT_TRUE(log.ok()) << value.dump() << ": " << (log ? "" : log.error());
  return log ? *log : FileLog{};
}

// Joins the shown texts of the pages into one list in page order. The strings keep their PDF
// escapes, which is why expectations write the middle dot as \267 and parentheses with a
// backslash.
std::vector<std::string> texts(const std::vector<FileLog>& logs, std::string label = "Bulk OCR") {
  return texts_of(checked_streams(build_redaction_log({std::move(label), "1.2.3", "now"}, logs)));
}

// Compares whole strings, not substrings: "0 items hidden" is not met by the summary line "1 file
// \267 0 pages \267 0 items hidden".
bool contains(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Where `run` starts in `all`, or npos.
std::size_t find_run(const std::vector<std::string>& all, const std::vector<std::string>& run) {
  if (run.size() > all.size()) return std::string::npos;
  // The last start tried is all.size() - run.size(), so std::equal never reads past the end of
  // `all`.
  for (std::size_t i = 0; i + run.size() <= all.size(); ++i) {
    if (std::equal(run.begin(), run.end(), all.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  }
  return std::string::npos;
}

// KESLO_SOURCE_DIR wins when it is set. Otherwise the folder is taken from the path this file was
// compiled under, which must then still be reachable when the test runs.
fs::path golden_dir() {
  const char* source = std::getenv("KESLO_SOURCE_DIR");
  return source ? fs::path(source) / "src/report/tests/golden" : fs::path(__FILE__).parent_path() / "golden";
}

// The time is fixed text, so the streams can be compared byte for byte on every run. The label is
// empty because each test sets its own on a copy.
const RedactionLogHeader kFixtureHeader{"", "1.2.3", "2 May 2025, 10:04"};

// The two logs take the two accepted shapes: the first is an object with named fields, the second
// an array that gives its values by position. Items mix the shapes too, as the IBAN item shows.
// The totals that other tests expect come from here: 3 + 12 = 15 pages and 4 + 1 + 3 + 2 = 10
// items. The second file also has repeated, unordered pages, a `how` count of 0 and an item
// without pages.
std::vector<FileLog> two_files() {
  return {
      log_of({{"name", "Statement [NAME] – März (final).pdf"},
              {"pageCount", 3},
              {"items",
               {{{"tag", "NAME"}, {"kind", "names"}, {"count", 4}, {"pages", {1, 2, 2, 3}}, {"how", {{"tag", 4}}},
                 {"distinct", 2}},
                {"IBAN", "account", 1, {2}, {{"mask", 1}}, 1}}},
              {"levels", {{"names", "full"}, {"account", "partial"}, {"email", "keep"}}},
              {"terms", 2},
              {"findNames", true},
              {"style", "tags"}}),
      log_of({"notes.pdf",
              12,
              {{{"tag", "EMAIL"}, {"kind", "email"}, {"count", 3}, {"pages", {5, 1, 2, 2, 3, 9}},
                {"how", {{"code", 1}, {"tag", 2}, {"mask", 0}, {"withheld", 4}}}, {"distinct", 2}},
               {{"tag", "REDACTED"}, {"kind", "names"}, {"count", 2}, {"distinct", 1}}},
              {{"email", "full"}, {"names", "full"}},
              1,
              false,
              "codes",
              2}),
  };
}

// Page i of a case is compared with the file "<name>-<i+1>.txt" in the golden folder, so page
// numbers in the file names start at 1. A change of layout or wording needs new golden files from
// the separate computation, not a copy of the writer's own output.
TEST(RedactionLogGolden, PageStreamsMatchTheIndependentComputation) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* label;
    std::vector<FileLog> logs;
  } cases[] = {
      {"no_items", "Bulk OCR", {log_of({{"name", "empty.pdf"}})}},
      {"two_files", "Extract text", two_files()},
  };
  for (const auto& c : cases) {
    RedactionLogHeader header = kFixtureHeader;
    header.label = c.label;
    const std::string pdf = build_redaction_log(header, c.logs);
    const auto streams = checked_streams(pdf);
    // With no streams the loop below would compare nothing and the case would pass.
    ASSERT_FALSE(streams.empty());
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const fs::path golden = golden_dir() / (std::string(c.name) + "-" + std::to_string(i + 1) + ".txt");
      EXPECT_EQ(streams[i], read_file(golden)) << golden;
    }
    // The golden file after the last page must not exist. Without this check, a document that lost
    // its final page would still match on all the pages it has.
    EXPECT_FALSE(fs::exists(golden_dir() / (std::string(c.name) + "-" + std::to_string(streams.size() + 1) + ".txt")));
    expect_qpdf_check(write_pdf(dir / (std::string(c.name) + ".pdf"), pdf));
  }
}

TEST(RedactionLogGolden, PdftotextReadsTheTextsInOrder) {
  TempDir dir;
  RedactionLogHeader header = kFixtureHeader;
  header.label = "Extract text";
  const std::string text = pdftotext(write_pdf(dir / "log.pdf", build_redaction_log(header, two_files())));
  // Each search starts where the previous text was found, so the texts must be present and also
  // follow one another in reading order. The summary line adds up both files, while "3 pages · 5
  // items hidden" is the first file alone, 4 + 1.
  std::size_t at = 0;
  for (const char* expected :
       {"Redaction log", "Extract text · Keslo PDF Tools 1.2.3 · Saved 2 May 2025, 10:04", "This log lists what",
        "Summary", "2 files · 15 pages · 10 items hidden", "Names found automatically",
        "Statement [NAME] – März (final).pdf", "3 pages · 5 items hidden", "notes.pdf",
        "values replaced by codes that can be put back", "Redaction log · page 1 of 1"}) {
    const std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after byte " << at << " in:\n" << text;
    at = found;
  }
}

// Pages are sorted, repeats dropped and neighbours joined: 5, 1, 2, 2, 3, 9 becomes 1, 2, 3, 5, 9
// and then "1-3, 5, 9". Two neighbours already make a range, as in "3-4". The last case sits at
// the top of 32 bits, where adding 1 to 4294967295 wraps to 0 and must not break the final range.
TEST(RedactionLogParts, PagesText) {
  struct Case {
    std::vector<std::uint32_t> pages;
    std::string text;
  } cases[] = {
      {{5, 1, 2, 2, 3, 9}, "1-3, 5, 9"},
      {{}, ""},
      {{7, 7}, "7"},
      {{4, 3}, "3-4"},
      {{2, 4, 6}, "2, 4, 6"},
      {{4294967295u, 1, 4294967294u}, "1, 4294967294-4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(pages_text(c.pages), c.text);
}

// The order is that of the keys in the std::map, not of the words shown: code, mask, tag,
// withheld. An upper-case letter sorts before a lower-case one, so the unknown key "Zapped" comes
// before "code" and is shown as it stands. Counts of 0 are left out, so a map holding only zeros
// gives the same empty text as an empty map.
TEST(RedactionLogParts, HiddenAsTextGoesInByteOrderOfTheKeys) {
  struct Case {
    std::map<std::string, std::uint64_t> how;
    std::string text;
  } cases[] = {
      {{{"tag", 2}, {"mask", 0}, {"code", 1}, {"withheld", 4}}, "1 as a code, 2 as its type, 4 withheld"},
      {{{"tag", 1}, {"mask", 3}}, "3 masked, 1 as its type"},
      {{{"code", 2}, {"Zapped", 1}}, "1 Zapped, 2 as a code"},
      {{{"mask", 0}, {"tag", 0}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hidden_as_text(c.how), c.text);
}

// Categories come in one fixed order whatever the order of their keys, so names lead although
// "email" sorts first in the JSON. An unknown level such as "odd" reads as hidden, and an unknown
// category such as "other" is left out. Zero terms, findNames false, a null style and the style
// "tags" add no words, and "Settings: " stays even when nothing follows it.
TEST(RedactionLogParts, SettingsLineFollowsTheCategoryTable) {
  struct Case {
    json log;
    std::string text;
  } cases[] = {
      {{{"levels", {{"email", "partial"}, {"names", "full"}}}, {"terms", 1}, {"findNames", true}, {"style", "codes"}},
       "Settings: Names and your words: hidden; Emails: partly hidden; 1 listed name or word; names found "
       "automatically; values replaced by codes that can be put back"},
      {json::object(), "Settings: "},
      {{{"levels",
         {{"address", "keep"}, {"dob", "full"}, {"phone", "partial"}, {"email", "odd"}, {"govId", "keep"},
          {"card", "full"}, {"account", "partial"}, {"names", "keep"}, {"other", "full"}}},
        {"terms", 2},
        {"style", "tags"}},
       "Settings: Names and your words: kept; Bank accounts: partly hidden; Cards: hidden; Government IDs: kept; "
       "Emails: hidden; Phone numbers: partly hidden; Dates of birth: hidden; Addresses: kept; 2 listed names or "
       "words"},
      {{{"terms", 0}, {"findNames", false}, {"style", nullptr}}, "Settings: "},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_text(log_of(c.log)), c.text) << c.log.dump();
}

// Each case lists texts that must be shown and texts that must not, since a wrong plural could
// otherwise stand beside the right one. A file without a page count shows only "0 items hidden",
// while a count of 0 shows "0 pages" as well. Unread pages add up over the files, 1 + 2 + 0 = 3,
// and a file with 0 of them gets no such line. In the last case each of the two characters outside
// WinAnsi becomes one question mark.
TEST(RedactionLogLayout, CountsTakeTheirPluralsAndItOrThem) {
  const json one_item = {{"tag", "EMAIL"}, {"kind", "email"}, {"count", 1}};
  struct Case {
    const char* what;
    std::vector<json> logs;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"one empty file",
       {{{"name", "a.pdf"}}},
       {"1 file \\267 0 pages \\267 0 items hidden", "1 file with nothing found to hide: check it yourself.",
        "0 items hidden", "Nothing was found to hide in this file: check it yourself."},
       {"Type", "Found", "3 pages with no text that could be read: check them yourself."}},
      {"two empty files, one with a page count of 0",
       {{{"name", "a.pdf"}, {"pageCount", 0}}, {{"name", "b.pdf"}, {"items", json::array()}}},
       {"2 files \\267 0 pages \\267 0 items hidden", "2 files with nothing found to hide: check them yourself.",
        "0 pages \\267 0 items hidden"},
       {"Type"}},
      {"one page, one item",
       {{{"name", "a.pdf"}, {"pageCount", 1}, {"items", {one_item}}}},
       {"1 file \\267 1 page \\267 1 item hidden", "1 page \\267 1 item hidden", "Type"},
       {"1 file with nothing found to hide: check it yourself.",
        "Nothing was found to hide in this file: check it yourself."}},
      {"unread pages of 1 and 2",
       {{{"name", "a.pdf"}, {"unreadPages", 1}, {"items", {one_item}}},
        {{"name", "b.pdf"}, {"unreadPages", 2}, {"items", {one_item}}},
        {{"name", "c.pdf"}, {"unreadPages", 0}, {"items", {one_item}}}},
       {"3 files \\267 0 pages \\267 3 items hidden", "3 pages with no text that could be read: check them yourself.",
        "1 page had no text that could be read: check it yourself.",
        "2 pages had no text that could be read: check them yourself."},
       {"0 pages had no text that could be read: check them yourself."}},
      {"items whose counts are all 0",
       {{{"name", "a.pdf"}, {"items", {{{"tag", "EMAIL"}, {"kind", "email"}, {"count", 0}}}}}},
       {"1 file with nothing found to hide: check it yourself.",
        "Nothing was found to hide in this file: check it yourself.", "Type", "EMAIL"},
       {}},
      {"an empty name and a name outside WinAnsi",
       {{{"name", ""}}, {{"name", "名前 (1).pdf"}}},
       {"\\(no name\\)", "?? \\(1\\).pdf"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<FileLog> logs;
    for (const auto& l : c.logs) logs.push_back(log_of(l));
    const auto all = texts(logs);
    for (const auto& t : c.present) EXPECT_TRUE(contains(all, t)) << c.what << ": " << t;
    for (const auto& t : c.absent) EXPECT_FALSE(contains(all, t)) << c.what << ": " << t;
  }

  // Items of count 0 still make their rows, in the summary and in the file's table.
  const auto zero = texts({log_of({{"name", "a.pdf"}, {"items", {{{"tag", "EMAIL"}, {"kind", "email"}}}}})});
  // The third cell tells the two rows apart: it is 1 in the summary and 0 in the file's own table.
  // The empty strings are cells too, shown as empty texts, so they belong to the run.
  EXPECT_NE(find_run(zero, {"EMAIL", "0", "1", "", ""}), std::string::npos);
  EXPECT_NE(find_run(zero, {"EMAIL", "0", "0", "", ""}), std::string::npos);
}

// Rows with the same kind and tag are merged across files. NAME occurs once in a.pdf and twice in
// b.pdf, so its found count is 1 + 3 + 1 = 5, and its third column is 3 because it counts the item
// entries. Kinds outside the category table come last, here AAA before Zed.
TEST(RedactionLogLayout, SummaryIsSortedByKindThenTagAndCountsItems) {
  auto item = [](const char* tag, const char* kind, int count) {
    return json{{"tag", tag}, {"kind", kind}, {"count", count}};
  };
  const std::vector<FileLog> logs = {
      log_of({{"name", "a.pdf"}, {"items", {item("REDACTED", "names", 2), item("ACCOUNT", "account", 1),
                                             item("NAME", "names", 1)}}}),
      log_of({{"name", "b.pdf"}, {"items", {item("NAME", "names", 3), item("AAA", "zzz", 1), item("NAME", "names", 1)}}}),
      log_of({{"name", "c.pdf"}, {"items", {item("EMAIL", "email", 0), item("Zed", "", 2), item("IBAN", "account", 4)}}}),
  };
  const auto all = texts(logs);
  const std::size_t header = find_run(all, {"Type", "Found", "Files", "", ""});
  ASSERT_NE(header, std::string::npos);
  std::vector<std::string> rows;
  // A summary row shows five texts, empty cells included, so the walk starts after the five header
  // cells and moves by five. It ends at "a.pdf", the heading of the first file's section. A change
  // in the number of columns must change both fives and the run searched for above.
  for (std::size_t i = header + 5; i + 5 <= all.size() && all[i] != "a.pdf"; i += 5) {
    rows.push_back(all[i] + " " + all[i + 1] + " " + all[i + 2]);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Names found automatically 5 3", "Your list of names and words 2 1",
                                            "ACCOUNT 1 1", "IBAN 4 1", "EMAIL 0 1", "AAA 1 1", "Zed 2 1"}));
}

TEST(RedactionLogLayout, AFileSectionNeverStartsWithin80PointsOfTheBottom) {
  // The first file's table grows row by row, so the second file's section starts ever lower,
  // until the rule sends it to a new page although its name would still have fitted.
  const json row = {{"tag", "EMAIL"}, {"kind", "email"}, {"count", 1}};
  // Records that at least one section moved because of the 80-point rule and not for lack of room.
  bool moved = false;
  for (int rows = 1; rows <= 60; ++rows) {
    const std::vector<FileLog> logs = {log_of({{"name", "first.pdf"}, {"items", json::array_t(rows, row)}}),
                                       log_of({{"name", "second.pdf"}, {"items", {row}}})};
    const auto streams = checked_streams(build_redaction_log({"Bulk OCR", "1.2.3", "now"}, logs));
    // Declared outside the page loop, so that when the second file opens a new page this still
    // holds the baseline of the last row on the page before.
    float before = 0;  // the baseline of the first file's last row
    for (std::size_t page = 0; page < streams.size(); ++page) {
      const auto shown = shown_texts(streams[page]);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].text != "second.pdf") {
          // The footer, at height 30, is drawn after the rows and would otherwise be taken for the
          // last one.
          if (shown[i].y != "30") before = std::stof(shown[i].y);
          continue;
        }
        // A one-line row ends 3 points below its baseline; the section begins 14 below that.
        const float start = before - 3.0f - 14.0f;
        // First on its page means the section was moved, so the old position must have broken the
        // rule. A last row at 150 gives a start of 133, and 133 - 80 = 53 is below the bottom
        // margin of 56. A last row at 160 gives 143 and 63, so the section stays. The 0.1 absorbs
        // rounding in the printed coordinates.
        if (i == 0) {
          EXPECT_EQ(shown[i].y, "769.8") << rows << " rows";
          EXPECT_LT(start - 80.0f, 56.0f + 0.1f) << rows << " rows";
          // The name line is 12 * 1.35 = 16.2 points high. From a start of 133 it would end at
          // 116.8, well above the margin, so only the 80-point rule explains the move.
          if (start - 12.0f * 1.35f > 56.0f + 0.1f) moved = true;
        } else {
          EXPECT_GE(start - 80.0f, 56.0f - 0.1f) << rows << " rows";
        }
      }
    }
  }
  // Without this, the test would also pass if sections moved only when their name no longer
  // fitted.
  EXPECT_TRUE(moved);
}

TEST(RedactionLogLayout, ManyFilesRunOverPagesWithAFooterOnEach) {
  TempDir dir;
  std::vector<FileLog> logs;
  for (int i = 0; i < 60; ++i) {
    logs.push_back(log_of({{"name", "file-" + std::to_string(i) + ".pdf"},
                           {"pageCount", 2},
                           {"items", {{{"tag", "NAME"}, {"kind", "names"}, {"count", 1}, {"pages", {1}}}}}}));
  }
  const std::string pdf = build_redaction_log({"split", "1.2.3", "now"}, logs);
  const auto streams = checked_streams(pdf);
  ASSERT_GT(streams.size(), 3u);
  const std::string n = std::to_string(streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The footer must be the last thing drawn on each page, and it names the total, which is known
    // only once all pages are laid out.
    EXPECT_TRUE(streams[i].ends_with("(Redaction log \\267 page " + std::to_string(i + 1) + " of " + n + ") Tj ET\n"));
    // Nothing may be drawn below the footer's baseline.
    for (const auto& t : shown_texts(streams[i])) EXPECT_GE(std::stof(t.y), 30.0f);
  }
  const auto all = texts_of(streams);
  EXPECT_EQ(all[1], "split \\267 Keslo PDF Tools 1.2.3 \\267 Saved now");
  std::size_t at = 0;
  for (int i = 0; i < 60; ++i) {
    // The search goes on from the previous file's name, which proves the order. Whole strings are
    // compared, so "file-1.pdf" cannot match "file-11.pdf".
    const auto it = std::find(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(), "file-" + std::to_string(i) + ".pdf");
    ASSERT_NE(it, all.end()) << i;
    at = static_cast<std::size_t>(it - all.begin());
  }
  const fs::path path = write_pdf(dir / "many.pdf", pdf);
  expect_qpdf_check(path);
  EXPECT_NE(pdftotext(path).find("Redaction log · page " + n + " of " + n), std::string::npos);
}

}  // namespace
}  // namespace keslo::testing
