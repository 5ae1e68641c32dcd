#include <gtest/gtest.h>

#include "tools/compress/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

class CompressEngine : public ToolEngineTest {};

TEST_F(CompressEngine, NoSavingsInReplaceModeLeavesTheOriginalAlone) {
  const fs::path trash = dir.path / "trash";
  fs::create_directories(trash);
  ::setenv("VRM_TRASH_DIR", trash.c_str(), 1);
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
  std::ifstream original(dir.path / "report.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), "%PDF-1.4\n");

  Job done = job(*compress, 2);
  EXPECT_EQ(done.status, JobStatus::done);
  EXPECT_EQ(done.output, dir.path / "big.pdf");
  std::ifstream replaced(dir.path / "big.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "%PDF-1.4 output\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(trash), fs::directory_iterator()), 1);  // only big.pdf's original

  const json req = request("big.pdf");
  EXPECT_EQ(req.at("tool"), "compress");
  EXPECT_EQ(req.at("options").size(), 7u);
  EXPECT_EQ(compress->job_log(2).at(1), "── output: " + (dir.path / "big.pdf").native());
}

}  // namespace
}  // namespace keslo
