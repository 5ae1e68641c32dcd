/*
 * Checks the extract tool's functions without an engine: the request before and after a matter is
 * loaded into it, the progress bands and the outcomes. The matter tests install an in-memory store
 * and take it away at the end. Requests are compared as exact text or key by key, while bands and
 * outcomes run through tables.
 */
#include "tools/extract/extract_tool.h"

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "model/json_util.h"
#include "tools/tests/outcome_test_util.h"

namespace keslo {
namespace {

using nlohmann::json;
using namespace keslo::test;

// Needs no lock, because the tests here call it from a single thread.
class MapStore : public MatterStore {
 public:
  std::map<std::string, Matter, std::less<>> matters;
  Result<Matter> load(std::string_view id) override {
    auto it = matters.find(id);
    if (it == matters.end()) return error("This matter no longer exists");
    return it->second;
  }
  Status save(const Matter& matter) override {
    matters.insert_or_assign(matter.id, matter);
    return {};
  }
};

TEST(ExtractRequest, BothRedactObjectsWhetherRedactionIsOnOrOff) {
  ::setenv("VRM_NAME_MODEL_DIR", "/m", 1);
  Job job;
  job.id = 5;
  job.input = "/in/a.pdf";
  ExtractSettings s = ExtractSettings::defaults(4);
  auto off = extract_request(job, "/in/.a.5.vrm-partial.txt", s);
  ASSERT_TRUE(off.ok());
  const std::string redact_off =
      R"("redact":{"account":"full","address":"full","card":"full","dob":"full","email":"full","enabled":false,)"
      R"("findNames":false,"govId":"full","matter":"","names":"full","phone":"full","style":"tags","terms":[]})";
  // Differs from the settings' record by one key: "nameModel", which carries the directory set in
  // the environment above.
  const std::string redact_off_worker =
      R"("redact":{"account":"full","address":"full","card":"full","dob":"full","email":"full","enabled":false,)"
      R"("findNames":false,"govId":"full","matter":"","nameModel":"/m","names":"full","phone":"full","style":"tags",)"
      R"("terms":[]})";
  // Keys come out sorted, so the settings' record sits inside "options" and the worker's object
  // follows "output" at the top level.
  EXPECT_EQ(dump_compact(*off), R"({"input":"/in/a.pdf","options":{"dehyphenate":false,"layout":"plain",)"
                                R"("lineEndings":"lf","pageSeparator":"formfeed",)" +
                                    redact_off + R"(},"output":"/in/.a.5.vrm-partial.txt",)" + redact_off_worker +
                                    R"(,"tool":"extract"})");

  s.layout = TextLayout::layout;
  s.lineEndings = LineEndings::crlf;
  s.pageSeparator = PageSeparator::marker;
  s.dehyphenate = true;
  s.redact.enabled = true;
  s.redact.style = RedactStyle::codes;
  s.redact.matter = "0123456789abcdef";
  auto on = extract_request(job, "/p.txt", s);
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(on->at("options").at("layout"), "layout");
  EXPECT_EQ(on->at("options").at("lineEndings"), "crlf");
  EXPECT_EQ(on->at("options").at("pageSeparator"), "marker");
  EXPECT_EQ(on->at("options").at("dehyphenate"), true);
  EXPECT_EQ(on->at("options").at("redact"), s.redact.to_value());
  // Still the id, because the matter has not been loaded; its name and the mapping arrive with
  // load_request_matter().
  EXPECT_EQ(on->at("redact").at("matter"), "0123456789abcdef");
  EXPECT_FALSE(on->at("redact").contains("mapping"));
  EXPECT_FALSE(on->contains("scratch"));
  ::unsetenv("VRM_NAME_MODEL_DIR");
}

TEST(ExtractRequest, TheLoadedMatterGivesItsNameAndMappingToTheWorkerOnly) {
  auto store = std::make_shared<MapStore>();
  // One entry is enough to recognize this mapping when it turns up in the request.
  const json mapping = {{"version", 1}, {"matter", "Smith v Jones"}, {"entries", json::array({{{"code", "Client_A"}}})}};
  store->matters["0123456789abcdef"] = {"0123456789abcdef", "Smith v Jones", 1, 1, mapping};
  set_matter_store(store);

  Job job;
  job.input = "/in/a.pdf";
  ExtractSettings s = ExtractSettings::defaults(4);
  s.redact.enabled = true;
  s.redact.style = RedactStyle::codes;
  s.redact.matter = "0123456789abcdef";
  EXPECT_TRUE(code_style_on(s));
  auto request = extract_request(job, "/p.txt", s);
  ASSERT_TRUE(request.ok());
  // Left without a run() call: the in-memory store has no use for a key.
  KeyPrefetch key;
  auto matter = load_request_matter(s, *request, key);
  ASSERT_TRUE(matter.ok());
  EXPECT_EQ(matter->id, "0123456789abcdef");
  EXPECT_EQ(request->at("redact").at("matter"), "Smith v Jones");
  EXPECT_EQ(request->at("redact").at("mapping"), mapping);
  // Loading changes only the worker's object; the settings' record goes on naming the matter by
  // id.
  EXPECT_EQ(request->at("options").at("redact").at("matter"), "0123456789abcdef");

  // A matter forgotten since, or an id that is not one.
  store->matters.clear();
  // The settings and request are the same as before, so only the emptied store can make this load
  // fail.
  auto gone = load_request_matter(s, *request, key);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "This matter no longer exists");
  s.redact.matter = "";
  auto empty = load_request_matter(s, *request, key);
  ASSERT_FALSE(empty.ok());
  // MapStore has no such sentence, so this id is refused before the store is asked.
  EXPECT_EQ(empty.error(), "Unknown matter");
  // The store is process-wide state and must not stay behind for other tests.
  set_matter_store(nullptr);

  s.redact.enabled = false;
  EXPECT_FALSE(code_style_on(s));
}

TEST(ExtractBand, Table) {
  // Half of a stage lands in the middle of its band: "Extract" gives 0.5 * 0.97 = 0.485, "Finding
  // names" 0.1 + 0.5 * 0.87 = 0.535, and an unknown stage 0.97 + 0.5 * 0.02 = 0.98. A stage
  // without a fraction stands at the start of its band, and both a lower-case name and no stage at
  // all use the last one.
  struct Case {
    std::vector<std::string> lines;
    double progress;
  } cases[] = {
      {{"Extract", "5/10"}, 0.485},
      {{"Reading", "5/10"}, 0.05},
      {{"Finding names", "5/10"}, 0.535},
      {{"Waiting to find names"}, 0.1},
      {{"Saving", "5/10"}, 0.98},
      {{"extract", "5/10"}, 0.98},
      {{"5/10"}, 0.98},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(progress_after(extract_band, c.lines), c.progress, 1e-12) << ::testing::PrintToString(c.lines);
}

TEST(ExtractOutcome, Table) {
  // Gives both message parts, which also fixes their order: the redaction summary first, then the
  // pages without text.
  const json both = {{"pagesWithoutText", 2}, {"pageCount", 10}, {"redactedCount", 1}};
  // Zero pages without text add no part, so the job ends with no message.
  const json none = {{"pagesWithoutText", 0}, {"pageCount", 10}};
  // A count of zero still yields a sentence, unlike a missing count, which yields none.
  const json zero = {{"redactedCount", 0}};
  // Without a page count the message falls back to "of 0 pages".
  const json no_count = {{"pagesWithoutText", 3}};
  struct Case {
    WorkerExit exit;
    Flat expected;
  } cases[] = {
      {exit_with(0, "ignored", both),
       done("1 item redacted · 2 of 10 pages have no text — OCR them to get it all", both)},
      {exit_with(0, std::nullopt, none), done(std::nullopt, none)},
      {exit_with(0, std::nullopt, zero), done("Nothing found to redact — check the text yourself", zero)},
      {exit_with(0, std::nullopt, no_count), done("3 of 0 pages have no text — OCR them to get it all", no_count)},
      {exit_with(0), done(std::nullopt)},
      {exit_with(6, "worker", none), skipped("No text layer — run Bulk OCR first", JobErrorKind::no_text, none)},
      {exit_with(20), skipped("Digitally signed", JobErrorKind::digitally_signed)},
      {exit_with(2, "Not a PDF"), failed("Not a PDF", JobErrorKind::invalid_input, false)},
      {exit_with(3, "Name finder missing"), missing("Name finder missing")},
      {exit_with(15), failed("The worker crashed", JobErrorKind::crashed, true)},
  };
  // The whole flattened outcome is compared, including the extra data handed through from the
  // worker.
  for (const auto& c : cases) EXPECT_EQ(flatten(extract_outcome(c.exit)), c.expected);
}

}  // namespace
}  // namespace keslo
