/*
 * Checks the compress tool's three functions directly, with no engine and no worker process.
 * Requests are compared as exact text, progress as the value reached after a sequence of worker
 * lines, and outcomes as flattened records in a table.
 */
#include "tools/compress/compress_tool.h"

#include <gtest/gtest.h>

#include "model/json_util.h"
#include "tools/tests/outcome_test_util.h"

namespace keslo {
namespace {

using nlohmann::json;
using namespace keslo::test;

TEST(CompressRequest, DefaultSettingsGiveTheseExactBytes) {
  Job job;
  job.id = 17;
  job.input = "/docs/report.pdf";
  auto request = compress_request(job, "/docs/.report_compressed.17.vrm-partial.pdf",
                                  CompressSettings::defaults(8));
  ASSERT_TRUE(request.ok());
  // nlohmann::json keeps object keys sorted, so this text does not depend on the order in which
  // the request was filled.
  EXPECT_EQ(dump_compact(*request),
            R"({"input":"/docs/report.pdf","options":{"invalidateSignatures":false,"jpegQuality":75,)"
            R"("preset":"balanced","reduceColours":true,"removeMetadata":false,"removeThumbnails":true,)"
            R"("targetDpi":150},"output":"/docs/.report_compressed.17.vrm-partial.pdf","tool":"compress"})");

  // Every option is sent whatever the preset.
  CompressSettings lossless = CompressSettings::defaults(8);
  lossless.preset = CompressPreset::lossless;
  lossless.targetDpi = 600;
  auto other = compress_request(job, "/p", lossless);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->at("options").size(), 7u);
  EXPECT_EQ(other->at("options").at("targetDpi"), 600);
  EXPECT_EQ(other->at("options").at("preset"), "lossless");
}

TEST(CompressRequest, APathThatIsNotTextFailsTheJob) {
  Job job;
  // The dot ends the hex escape, so the name holds the single byte 0xFF.
  job.input = "/docs/r\xff.pdf";
  auto request = compress_request(job, "/docs/.r.1.vrm-partial.pdf", CompressSettings::defaults(8));
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error(), "This file's path can't be passed to the worker");
}

TEST(CompressBand, ImagesThenTheRest) {
  // A fraction is scaled into the band of the latest stage. Under "Images", 1/2 gives 0.5 * 0.85 =
  // 0.425; with no stage line it gives 0.85 + 0.5 * 0.14 = 0.92. A new stage line puts progress at
  // the start of its own band, and 3/2 counts as 1.
  struct Case {
    std::vector<std::string> lines;
    double progress;
  } cases[] = {
      {{"1/2"}, 0.92},                      // before any stage line: the "Starting" band
      {{"Images"}, 0.0},
      {{"Images", "1/2"}, 0.425},
      {{"Images", "1/2", "Saving"}, 0.85},
      {{"images", "1/2"}, 0.92},            // case counts
      {{"Images", "3/2"}, 0.85},            // clamped
  };
  for (const auto& c : cases) {
    // The tolerance absorbs floating-point rounding in the scaling.
    EXPECT_NEAR(progress_after(compress_band, c.lines), c.progress, 1e-12) << ::testing::PrintToString(c.lines);
  }
}

TEST(CompressOutcome, Table) {
  const json extra = {{"saved", 0}};
  const std::string signed_text =
      "Digitally signed — turn on “Process signed PDFs” to compress it (breaks the signature)";
  // Codes 0, 6, 20 and 8 drop the worker's words; codes 2 and 3 pass them on. A missing message
  // gets a sentence built from the exit code or signal.
  struct Case {
    WorkerExit exit;
    Flat expected;
  } cases[] = {
      {exit_with(0, "ignored", extra), done(std::nullopt, extra)},
      {exit_with(6, "worker words", extra),
       skipped("Already optimized — compressing wouldn't make it smaller", JobErrorKind::no_savings, extra)},
      {exit_with(20, "worker words"), skipped(signed_text, JobErrorKind::digitally_signed)},
      {exit_with(2, "Bad xref"), failed("Bad xref", JobErrorKind::invalid_input, false)},
      {exit_with(3, "Ghostscript is missing"), missing("Ghostscript is missing")},
      {exit_with(8, "x"), failed("Encrypted or password-protected PDF", JobErrorKind::encrypted, false)},
      {exit_with(7), failed("Failed (exit 7)", JobErrorKind::other, true)},
      {exit_with(std::nullopt, std::nullopt, std::nullopt, 9),
       failed("Worker crashed (signal 9) — possibly out of memory", JobErrorKind::crashed, true)},
  };
  for (const auto& c : cases) {
    // A worker ended by a signal has no exit code and is printed as -1.
    EXPECT_EQ(flatten(compress_outcome(c.exit)), c.expected) << "code " << c.exit.code.value_or(-1);
  }
}

}  // namespace
}  // namespace keslo
