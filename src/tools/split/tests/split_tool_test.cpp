/*
 * Tables of inputs and expected results for the split tool, from the choice of output folder
 * through the worker request to the outcome of a finished job. No worker is started: requests are
 * compared as text, and worker exits and progress lines are made by hand with the shared outcome
 * helpers. Most tests loop over an array of cases, so a new rule usually needs only a new row. The
 * expected strings are exact, so a change of wording or JSON shape has to be made here too.
 */
#include "tools/split/split_tool.h"

#include <gtest/gtest.h>

#include "model/json_util.h"
#include "tools/tests/outcome_test_util.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace keslo::test;

// Sets just the fields the expectations depend on: the id and the input's stem show up in the
// partial folder's name, and the base is what folder mode mirrors from. The other fields keep
// their Job defaults.
Job job_at(std::uint64_t id, fs::path input, fs::path base) {
  Job job;
  job.id = id;
  job.input = std::move(input);
  job.baseDir = std::move(base);
  return job;
}

TEST(SplitOutputDir, SuffixBesideTheInputFolderModeMirrorsBelowTheDroppedFolder) {
  OutputSettings suffix = OutputSettings::defaults(ToolId::split);
  OutputSettings folder = suffix;
  folder.outputMode = OutputMode::folder;
  // Folder mode puts the input's parent, taken relative to baseDir, under this folder:
  // /in/scans/2024 relative to /in is scans/2024, which gives /out/scans/2024. An input outside
  // baseDir lands directly in /out.
  folder.outputDir = "/out";
  OutputSettings no_dir = folder;
  no_dir.outputDir.reset();
  struct Case {
    Job job;
    OutputSettings out;
    // Holds the folder on success and the error text on failure; the loop compares whichever one
    // the result carries.
    std::string expected;
  } cases[] = {
      {job_at(12, "/docs/report.pdf", "/docs"), suffix, "/docs"},
      {job_at(1, "/in/scans/2024/x.pdf", "/in"), folder, "/out/scans/2024"},
      {job_at(1, "/in/x.pdf", "/in"), folder, "/out"},                  // dropped on its own
      {job_at(1, "/elsewhere/x.pdf", "/in"), folder, "/out"},           // not below baseDir
      {job_at(1, "/in2/x.pdf", "/in"), folder, "/out"},                 // whole components only
      {job_at(1, "/in/x.pdf", "/in"), no_dir, "No output folder selected"},
  };
  for (const auto& c : cases) {
    auto dir = split_output_dir(c.job, c.out);
    EXPECT_EQ(dir.ok() ? dir->native() : dir.error(), c.expected) << c.job.input;
  }
  // The name is a dot, the input's stem, the job id and a fixed suffix, so two jobs with equally
  // named inputs in one folder still get different partial folders.
  EXPECT_EQ(split_partial_dir(job_at(12, "/docs/report.pdf", "/docs"), "/docs"), "/docs/.report.12.vrm-partial");
  // The stem loses the last extension only, so a.b.pdf keeps a.b.
  EXPECT_EQ(split_partial_dir(job_at(3, "/d/a.b.pdf", "/d"), "/d"), "/d/.a.b.3.vrm-partial");
  // std::filesystem treats a leading dot as part of the stem, not as an extension, hence the two
  // dots in the result.
  EXPECT_EQ(split_partial_dir(job_at(3, "/d/.hidden", "/d"), "/d"), "/d/..hidden.3.vrm-partial");

  auto plan = split_start_plan(job_at(7, "/a/b/report.pdf", "/a"), suffix);
  // Has to be an ASSERT, because the lines below dereference the plan.
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->outputs.empty());
  EXPECT_EQ(plan->output, "/a/b");
  EXPECT_EQ(plan->partial_dir, fs::path("/a/b/.report.7.vrm-partial"));
  // One check covers three members that must all be unset or false in suffix mode.
  EXPECT_FALSE(plan->output_dir || plan->scratch || plan->replaces_input);
}

// Pins the request byte for byte, with keys in alphabetical order and no spaces. Ranges are sent
// only in ranges mode: the first row has the text 1-3 but still sends null. Unreadable text in
// ranges mode gives an empty array, which is different from null. In the long row, 5 becomes a
// range that starts and ends at 5, and 8-end gets the word last as its end.
TEST(SplitRequest, EveryModeGoldenBytes) {
  const Job job = job_at(7, "/a/b/report.pdf", "/a");
  struct Case {
    SplitMode mode;
    std::string ranges_text;
    std::string expected_options;
  } cases[] = {
      {SplitMode::every, "1-3", R"({"every":4,"mode":"every","ranges":null})"},
      {SplitMode::pages, "", R"({"every":4,"mode":"pages","ranges":null})"},
      {SplitMode::bookmarks, "", R"({"every":4,"mode":"bookmarks","ranges":null})"},
      {SplitMode::ranges, "1-3, 5, 8-end, even",
       R"({"every":4,"mode":"ranges","ranges":[{"end":3,"start":1},{"end":5,"start":5},)"
       R"({"end":"last","start":8},{"parity":"even"}]})"},
      // Changed into something unreadable after the queue started: the job still goes.
      {SplitMode::ranges, "nonsense", R"({"every":4,"mode":"ranges","ranges":[]})"},
  };
  for (const auto& c : cases) {
    SplitSettings s = SplitSettings::defaults(4);
    s.mode = c.mode;
    // Set in each mode, since the request carries this number even where the mode doesn't use it.
    s.every = 4;
    s.ranges = c.ranges_text;
    auto request = split_request(job, "/a/b/.report.7.vrm-partial", s);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(dump_compact(*request), R"({"input":"/a/b/report.pdf","options":)" + c.expected_options +
                                          R"(,"outputDir":"/a/b/.report.7.vrm-partial","tool":"split"})")
        << c.ranges_text;
  }
}

TEST(SplitStartCheck, RangesModeOnly) {
  SplitSettings s = SplitSettings::defaults(4);
  // Blank text passes while the mode is still the default one; the same settings are refused below
  // once the mode is ranges.
  s.ranges = "";
  EXPECT_TRUE(split_start_check(s).ok());
  s.mode = SplitMode::ranges;
  Status empty = split_start_check(s);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Enter at least one page range, e.g. 1-3, 4-");
  s.ranges = "2-4";
  EXPECT_TRUE(split_start_check(s).ok());
}

TEST(SplitBand, ReadingThenTheRest) {
  // With no Reading stage announced, progress runs from 0.03 to 0.99, so halfway is 0.03 + 0.5 *
  // 0.96 = 0.51.
  EXPECT_NEAR(progress_after(split_band, {"1/2"}), 0.51, 1e-12);
  // Reading owns the first 0.03, so half of it is 0.015.
  EXPECT_NEAR(progress_after(split_band, {"Reading", "1/2"}), 0.015, 1e-12);
  // A new stage drops the old half count and starts at the bottom of its own band.
  EXPECT_NEAR(progress_after(split_band, {"Reading", "1/2", "Writing"}), 0.03, 1e-12);
  // Stage names are matched by case, so lowercase reading falls into the band for the rest.
  EXPECT_NEAR(progress_after(split_band, {"reading", "1/2"}), 0.51, 1e-12);
}

TEST(SplitOutcome, Table) {
  // The nested pairs each begin with a string, which makes nlohmann build an object here and not
  // an array.
  auto with_count = [](json count) { return json{{"parts", json::array()}, {"partCount", count}}; };
  struct Case {
    WorkerExit exit;
    // A negative, fractional or absent partCount reads as 0 parts, while the extra JSON is passed
    // on unchanged. The worker's own text is replaced in the rows for exits 0, 6 and 20, and only
    // the crash row may be retried.
    Flat expected;
  } cases[] = {
      {exit_with(0, "ignored", with_count(1)), done("1 part", with_count(1))},
      {exit_with(0, std::nullopt, with_count(3)), done("3 parts", with_count(3))},
      {exit_with(0, std::nullopt, with_count(12)), done("12 parts", with_count(12))},
      {exit_with(0, std::nullopt, with_count(-1)), done("0 parts", with_count(-1))},
      {exit_with(0, std::nullopt, with_count(2.5)), done("0 parts", with_count(2.5))},
      {exit_with(0), done("0 parts")},
      {exit_with(6, "no outline", with_count(0)),
       skipped("No bookmarks — choose another way to split", JobErrorKind::no_bookmarks, with_count(0))},
      {exit_with(20, "signed"), skipped("Digitally signed", JobErrorKind::digitally_signed)},
      {exit_with(2), failed("Invalid or unsupported PDF", JobErrorKind::invalid_input, false)},
      {exit_with(std::nullopt, std::nullopt, std::nullopt, 11),
       failed("Worker crashed (signal 11) — possibly out of memory", JobErrorKind::crashed, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(flatten(split_outcome(c.exit)), c.expected);
}

}  // namespace
}  // namespace keslo
