/*
 * Runs the split tool through the whole engine with a scripted worker: script() lays down what the
 * worker reports and writes, make_engine() sets up the job, and the job's record, its log and the
 * folders on disk are checked once it has ended. The last test needs no worker, since the start
 * itself is refused.
 */
#include <gtest/gtest.h>

#include "tools/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

// Builds the worker's closing step: n one-page parts without titles, placed under "extra" where
// read_part_list looks for them, plus the count that split_outcome puts into the message.
json parts_done(int n) {
  json parts = json::array();
  for (int i = 1; i <= n; ++i) parts.push_back({{"start", i}, {"end", i}});
  return {{"done", 0}, {"extra", {{"parts", parts}, {"partCount", n}}}};
}

class SplitEngine : public ToolEngineTest {};

TEST_F(SplitEngine, PartsArePlacedByTheTemplateAndThePartialFolderGoes) {
  pdf("docs/report_02.pdf");  // an existing part name: all parts take the number 1
  script("report.pdf", json::array({{{"line", {{"t", "stage"}, {"desc", "Reading"}}}}, {{"write_parts", 3}}, parts_done(3)}));
  auto split = make_engine(ToolId::split, {pdf("docs/report.pdf")});
  ASSERT_TRUE(split->start().ok());
  ASSERT_TRUE(wait_finished(*split, 1));
  Job j = job(*split, 1);
  ASSERT_EQ(j.status, JobStatus::done) << j.message.value_or("");
  EXPECT_EQ(j.message, "3 parts");
  const fs::path docs = dir.path() / "docs";
  EXPECT_EQ(j.outputs, (std::vector<fs::path>{docs / "report_01 (1).pdf", docs / "report_02 (1).pdf",
                                              docs / "report_03 (1).pdf"}));
  // Without a folder per file, the job's output is its first part.
  EXPECT_EQ(j.output, j.outputs.front());
  std::uint64_t total = 0;
  for (const auto& p : j.outputs) total += fs::file_size(p);
  EXPECT_EQ(j.outputSize, total);
  EXPECT_EQ(request("report.pdf").at("outputDir"), (docs / ".report.1.vrm-partial").native());
  EXPECT_FALSE(fs::exists(docs / ".report.1.vrm-partial"));
  EXPECT_EQ(split->job_log(1).at(1), "── output: " + docs.native());
}

// The first attempt runs with its partial folder in docs. The settings then point to out, so the
// commit computes a different partial folder and fails with "partial folder moved". The retry
// plans anew with the changed settings and places both parts in out/report.
TEST_F(SplitEngine, FolderPerFileAndAChangedOutputFolderRetriesWithTheNewSettings) {
  fs::create_directories(dir.path() / "out");
  script("report.pdf", json::array({{{"active", 0.5}}, {{"write_parts", 2}}, parts_done(2)}));
  auto split = make_engine(ToolId::split, {pdf("docs/report.pdf")}, [](ToolSettings& s) {
    s.get<SplitSettings>().folderPerFile = true;
    // The first attempt is meant to fail, so one retry has to be allowed.
    s.run.maxRetries = 1;
  });
  ASSERT_TRUE(split->start().ok());
  // The settings must change while the worker is running. Any earlier, and the first plan would
  // already use the new folder, leaving nothing to fail.
  ASSERT_TRUE(wait_for(*split, [](EngineInner& in) { return !in.in_flight.empty(); }));
  json changed = split->get_snapshot().at("settings");
  changed["outputMode"] = "folder";
  changed["outputDir"] = (dir.path() / "out").native();
  ASSERT_TRUE(split->set_settings(changed).ok());
  ASSERT_TRUE(wait_for(*split, [](EngineInner& in) {
    return in.jobs.find(1)->status == JobStatus::done && in.in_flight.empty();
  }));
  Job j = job(*split, 1);
  EXPECT_EQ(j.attempts, 2u);
  EXPECT_EQ(j.output, dir.path() / "out" / "report");
  EXPECT_EQ(j.outputs, (std::vector<fs::path>{dir.path() / "out" / "report" / "report_01.pdf",
                                              dir.path() / "out" / "report" / "report_02.pdf"}));
  const auto log = split->job_log(1);
  EXPECT_NE(std::find(log.begin(), log.end(), "[FAILED] partial folder moved"), log.end());
  // Both attempts had a partial folder of their own, and neither may be left behind.
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / ".report.1.vrm-partial"));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / ".report.1.vrm-partial"));
}

// Only part 2 clashes and part 1 would be free, yet the whole job is skipped: the parts are placed
// together or not at all.
TEST_F(SplitEngine, SkipPolicyLeavesTheExistingPartAndPlacesNothing) {
  pdf("docs/report_02.pdf");
  script("report.pdf", json::array({{{"write_parts", 2}}, parts_done(2)}));
  auto split = make_engine(ToolId::split, {pdf("docs/report.pdf")},
                           [](ToolSettings& s) { s.output.conflict = ConflictPolicy::skip; });
  ASSERT_TRUE(split->start().ok());
  ASSERT_TRUE(wait_finished(*split, 1));
  Job j = job(*split, 1);
  EXPECT_EQ(j.status, JobStatus::skipped);
  EXPECT_EQ(j.errorKind, JobErrorKind::output_exists);
  EXPECT_EQ(j.message, "Output already exists: report_02.pdf");
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / "report_01.pdf"));
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / ".report.1.vrm-partial"));
}

// Two settings are wrong here, the empty range text and folder mode without a folder being chosen.
// The error that comes back shows which check runs first.
TEST_F(SplitEngine, RangesAreCheckedAtStartBeforeTheOutputFolder) {
  auto split = make_engine(ToolId::split, {pdf("docs/report.pdf")}, [](ToolSettings& s) {
    s.get<SplitSettings>().mode = SplitMode::ranges;
    s.get<SplitSettings>().ranges = "";
    s.output.outputMode = OutputMode::folder;
  });
  Status st = split->start();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Enter at least one page range, e.g. 1-3, 4-");
}

}  // namespace
}  // namespace keslo
