/*
 * Drives engines built by the shared fixture against scripted worker runs: a script is stored for
 * an input's name, the queue is started, and a job's record and files are examined once it has
 * finished. One test covers replace mode with and without savings, the other a request that cannot
 * be built, repeated for each tool.
 */
#include <gtest/gtest.h>

#include "tools/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

class CompressEngine : public ToolEngineTest {};

TEST_F(CompressEngine, NoSavingsInReplaceModeLeavesTheOriginalAlone) {
  const fs::path trash = dir.path() / "trash";
  fs::create_directories(trash);
  ::setenv("VRM_TRASH_DIR", trash.c_str(), 1);
  // This worker writes an output and still exits with code 6, so a written partial alone must not
  // replace the original.
  script("report.pdf", json::array({{{"write", "output"}}, {{"done", 6}, {"msg", "worker words"}, {"extra", {{"saved", 0}}}}}));
  script("big.pdf", json::array({{{"write", "output"}}, {{"done", 0}}}));
  auto compress = make_engine(ToolId::compress, {pdf("report.pdf"), pdf("big.pdf")},
                              [](ToolSettings& s) { s.output.outputMode = OutputMode::replace; });
  ASSERT_TRUE(compress->start().ok());  // replace mode is fine for this tool
  ASSERT_TRUE(wait_finished(*compress, 1));
  ASSERT_TRUE(wait_finished(*compress, 2));
  ::unsetenv("VRM_TRASH_DIR");

  Job skipped = job(*compress, 1);
  EXPECT_EQ(skipped.status, JobStatus::skipped);
  EXPECT_EQ(skipped.errorKind, JobErrorKind::no_savings);
  EXPECT_EQ(skipped.message, "Already optimized — compressing wouldn't make it smaller");
  EXPECT_EQ(skipped.extra, json({{"saved", 0}}));
  std::ifstream original(dir.path() / "report.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), "%PDF-1.4\n");

  Job done = job(*compress, 2);
  EXPECT_EQ(done.status, JobStatus::done);
  EXPECT_EQ(done.output, dir.path() / "big.pdf");
  std::ifstream replaced(dir.path() / "big.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "%PDF-1.4 output\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(trash), fs::directory_iterator()), 1);  // only big.pdf's original

  const json req = request("big.pdf");
  EXPECT_EQ(req.at("tool"), "compress");
  EXPECT_EQ(req.at("options").size(), 7u);
  // The log names the final path, not the partial one the worker wrote to.
  EXPECT_EQ(compress->job_log(2).at(1), "── output: " + (dir.path() / "big.pdf").native());
}

// A path that is not valid UTF-8 cannot be written into a request. The job ends with that
// sentence before any worker starts, its units go back, and the queue goes on.
TEST_F(CompressEngine, ARequestThatCannotBeBuiltEndsItsJobAndGivesTheUnitsBack) {
  for (ToolId tool : kAllTools) {
    SCOPED_TRACE(std::string(name_of(tool)));
    // The byte 0xFF never occurs in valid UTF-8.
    const fs::path bad = pdf(std::string(name_of(tool)) + "-\xff.pdf");
    Job job;
    job.id = 1;
    job.input = bad;
    job.baseDir = dir.path();
    if (tool == ToolId::merge) job.inputs = {bad, pdf("second.pdf")};
    auto engine = make_engine_with_jobs(tool, {job});
    ASSERT_TRUE(engine->start().ok());
    ASSERT_TRUE(wait_finished(*engine, 1));
    // The local variable job hides the fixture's method of that name, hence the qualified call.
    Job ended = ToolEngineTest::job(*engine, 1);
    EXPECT_EQ(ended.status, JobStatus::failed);
    EXPECT_EQ(ended.errorKind, JobErrorKind::output_error);
    EXPECT_EQ(ended.message, "This file's path can't be passed to the worker");
    // Attempts count worker starts, and none happened here.
    EXPECT_EQ(ended.attempts, 0u);
    // The budget is read once the engine is idle, so the check does not race the end of the job.
    EXPECT_TRUE(wait_for(*engine, [](EngineInner& in) { return in.state == EngineState::idle; }));
    EXPECT_EQ(budget->in_use(), 0u);
  }
}

}  // namespace
}  // namespace keslo
