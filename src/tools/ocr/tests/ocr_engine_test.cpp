/*
 * Runs OCR jobs through a real engine with scripted workers, to check what shows up once the
 * engine, work budget, planner and outcome mapping act together. A test scripts the worker's steps
 * per input name, builds and starts an engine, waits for a state, and then reads the job, the
 * recorded request and the files in the test folder. Scripts are laid down before start(), because
 * a worker may run as soon as the engine starts.
 */
#include <gtest/gtest.h>

#include "tools/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

class OcrEngine : public ToolEngineTest {};

TEST_F(OcrEngine, AnOcrJobTakesItsThreadsFromTheBudgetAndOnlyWhenNothingElseRuns) {
  budget = std::make_shared<WorkBudget>(4);
  // Every worker marks itself busy; two busy at once leave the file "overlap".
  for (const char* name : {"busy.pdf", "later.pdf", "scan.pdf"})
    script(name, json::array({{{"active", 0.4}}, {{"write", "output"}}, {{"done", 0}}}));
  // One file at a time keeps later.pdf queued behind busy.pdf, so compress still has work waiting
  // when the OCR job asks for the whole budget.
  auto compress = make_engine(ToolId::compress, {pdf("busy.pdf"), pdf("later.pdf")},
                              [](ToolSettings& s) { s.run.parallelFiles = 1; });
  auto ocr = make_engine(ToolId::ocr, {pdf("scan.pdf")}, [](ToolSettings& s) { s.get<OcrSettings>().jobsPerFile = 6; });

  ASSERT_TRUE(compress->start().ok());
  // OCR starts once job 1 is in flight, so part of the budget is already taken and the OCR job has
  // to wait for it.
  ASSERT_TRUE(wait_for(*compress, [](EngineInner& in) { return in.in_flight.count(1) == 1; }));
  ASSERT_TRUE(ocr->start().ok());
  std::uint32_t ocr_units = 0;
  ASSERT_TRUE(wait_for(*ocr, [&](EngineInner& in) {
    // The units are copied inside the predicate because the in-flight entry is gone once the job
    // ends.
    if (in.in_flight.empty()) return false;
    ocr_units = in.in_flight.begin()->second.units;
    return true;
  }));
  EXPECT_EQ(ocr_units, 4u);  // 6 asked, clamped to the whole capacity
  EXPECT_EQ(budget->in_use(), 4u);
  ASSERT_TRUE(wait_finished(*ocr, 1));
  ASSERT_TRUE(wait_finished(*compress, 2));
  EXPECT_EQ(job(*ocr, 1).status, JobStatus::done);
  EXPECT_EQ(job(*compress, 2).status, JobStatus::done);
  // Clamping changes the budget share alone: the job holds 4 units while its worker is still told
  // 6.
  EXPECT_EQ(request("scan.pdf").at("options").at("jobs"), 6);
  EXPECT_FALSE(fs::exists(dir.path() / "overlap"));  // the OCR job never ran beside a compress job
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST_F(OcrEngine, AMissingComponentPausesTheQueueAndLeavesTheJobQueued) {
  script("scan.pdf", json::array({{{"done", 3}, {"msg", "Tesseract is not installed"}}}));
  auto ocr = make_engine(ToolId::ocr, {pdf("scan.pdf")});
  ASSERT_TRUE(ocr->start().ok());
  // Waiting for the in-flight list to empty as well means the job has been put back before it is
  // read.
  ASSERT_TRUE(wait_for(*ocr, [](EngineInner& in) { return in.state == EngineState::paused && in.in_flight.empty(); }));
  Job j = job(*ocr, 1);
  EXPECT_EQ(j.status, JobStatus::queued);
  // The worker did run, yet this try isn't counted, so the job can start afresh once the component
  // is there.
  EXPECT_EQ(j.attempts, 0u);
  EXPECT_FALSE(j.output);
  {
    // The engine's state is shared with its own threads, so it is read under the mutex.
    std::lock_guard lock(ocr->mutex);
    EXPECT_EQ(ocr->inner.fatal, "Tesseract is not installed");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "scan_ocr.pdf"));
}

TEST_F(OcrEngine, PdfaFailureKeepsAWrittenPdfAndTheSidecarFollowsOrIsPassedOver) {
  pdf("scan_ocr.pdf");  // taken: the outputs become "scan_ocr (1)"
  // Three endings: code 10 with a PDF but no sidecar, a plain success with both files, and code 10
  // with nothing written.
  script("scan.pdf", json::array({{{"write", "output"}}, {{"done", 10}, {"extra", {{"unreadPages", 1}}}}}));
  script("b.pdf", json::array({{{"write", "output"}}, {{"write", "sidecar"}}, {{"done", 0}}}));
  script("c.pdf", json::array({{{"done", 10}}}));
  auto ocr = make_engine(ToolId::ocr, {pdf("scan.pdf"), pdf("b.pdf"), pdf("c.pdf")},
                         [](ToolSettings& s) { s.get<OcrSettings>().sidecar = true; });
  ASSERT_TRUE(ocr->start().ok());
  for (std::uint64_t id : {1, 2, 3}) ASSERT_TRUE(wait_finished(*ocr, id));

  Job a = job(*ocr, 1);
  EXPECT_EQ(a.status, JobStatus::done);
  EXPECT_EQ(a.message, "1 page(s) have no readable text — check them for personal information · "
                       "Saved as regular PDF (PDF/A conversion failed)");
  EXPECT_EQ(a.output, dir.path() / "scan_ocr (1).pdf");
  EXPECT_EQ(a.outputSize, fs::file_size(dir.path() / "scan_ocr (1).pdf"));
  EXPECT_FALSE(fs::exists(dir.path() / "scan_ocr (1).txt"));  // not written: passed over
  // The worker was asked for a sidecar even though it wrote none. In the name, "(1)" comes from
  // the rename and the ".1" after it is the job id.
  EXPECT_EQ(request("scan.pdf").at("options").at("sidecar"), (dir.path() / ".scan_ocr (1).1.vrm-partial.txt").native());

  // Without redaction too, the worker gets a private folder for its temporary files.
  const fs::path scratch = request("b.pdf").at("scratch").get<std::string>();
  EXPECT_TRUE(scratch.filename().native().ends_with(".vrm-partial")) << scratch;

  Job b = job(*ocr, 2);
  EXPECT_EQ(b.status, JobStatus::done);
  EXPECT_TRUE(fs::exists(dir.path() / "b_ocr.txt"));
  EXPECT_EQ(b.outputSize, fs::file_size(dir.path() / "b_ocr.pdf"));  // the PDF only

  Job c = job(*ocr, 3);
  EXPECT_EQ(c.status, JobStatus::failed);
  EXPECT_EQ(c.message, "Can't be made into valid PDF/A — choose Auto or Plain PDF format");
  // Unlike a missing component, this failure uses up an attempt, and the job ends after that
  // single one.
  EXPECT_EQ(c.attempts, 1u);
}

TEST_F(OcrEngine, ARedactedCopyNeverReplacesItsOriginal) {
  auto ocr = make_engine(ToolId::ocr, {pdf("scan.pdf")}, [](ToolSettings& s) {
    auto& r = s.get<OcrSettings>().redact;
    r.enabled = true;
    s.output.outputMode = OutputMode::replace;
  });
  ASSERT_TRUE(ocr->start().ok());  // start does not refuse it
  ASSERT_TRUE(wait_finished(*ocr, 1));
  Job j = job(*ocr, 1);
  EXPECT_EQ(j.status, JobStatus::failed);
  EXPECT_EQ(j.errorKind, JobErrorKind::output_error);
  EXPECT_EQ(j.message, "A redacted copy can't replace the original — choose another “Save to”");
  // The refusal comes before planning, so no attempt is counted and no request file appears.
  EXPECT_EQ(j.attempts, 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "request-scan.pdf-1.json"));  // no worker
}

}  // namespace
}  // namespace keslo
