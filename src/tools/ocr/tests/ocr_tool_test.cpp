/*
 * Tests the OCR functions directly, without an engine or worker: the request JSON, scratch path,
 * sidecar naming, replace refusal, progress bands, outcomes and summary. Most tests are tables
 * whose rows hold an input and its full expected result, so new behaviour usually means a new row.
 * The fixture supplies a temporary folder and a fixed model folder variable, which the request and
 * file tests depend on; pure functions are tested without it.
 */
#include "tools/ocr/ocr_tool.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "model/json_util.h"
#include "platform/tests/temp_dir.h"
#include "tools/tests/outcome_test_util.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace keslo::test;

class OcrTest : public ::testing::Test {
 protected:
  // The request's "nameModel" comes from this variable, so a fixed value makes the expected JSON
  // predictable. TearDown unsets it to keep it out of later tests.
  void SetUp() override { ::setenv("VRM_NAME_MODEL_DIR", "/models/names", 1); }
  void TearDown() override { ::unsetenv("VRM_NAME_MODEL_DIR"); }
  testing::TempDir tmp_;
  // Must stay below tmp_: members are initialised in declaration order, and this one reads the
  // folder's path.
  fs::path dir_ = tmp_.path();
};

// Plans with no reserved paths. If the planner returns an error instead of a plan, std::get throws
// and the calling test fails. The plan has no scratch path, since the OCR hooks add that
// afterwards.
OutputPlan plan_for(const Job& job, bool sidecar, const OutputSettings& out = OutputSettings::defaults(ToolId::ocr)) {
  auto planned = plan_outputs(job, out, output_spec(ToolId::ocr), sidecar, {});
  return std::get<OutputPlan>(planned);
}

// Each row changes the default settings and describes the matching change to the default options,
// so a row shows just its own difference.
TEST_F(OcrTest, RequestShapes) {
  Job job;
  job.id = 4;
  job.input = dir_ / "scan.pdf";
  const std::string in = job.input.native();
  // Partials are hidden files beside the final output: the output's stem, the job id 4, the
  // partial marker, then the real extension.
  const std::string partial = (dir_ / ".scan_ocr.4.vrm-partial.pdf").native();
  const std::string side = (dir_ / ".scan_ocr.4.vrm-partial.txt").native();

  struct Case {
    const char* what;
    std::function<void(OcrSettings&)> edit;
    bool sidecar;
    std::function<void(json& options)> expect;  // edits the default options into the expected ones
  } cases[] = {
      {"defaults", [](OcrSettings&) {}, false, [](json&) {}},
      {"deskew in skip mode", [](OcrSettings& s) { s.deskew = true; }, false,
       [](json& o) { o["deskew"] = true; }},
      {"deskew is never sent with redo", [](OcrSettings& s) { s.deskew = true; s.mode = OcrMode::redo; }, false,
       [](json& o) { o["mode"] = "redo"; }},
      {"signatures", [](OcrSettings& s) { s.invalidateSignatures = true; }, false,
       [](json& o) { o["invalidate_digital_signatures"] = true; }},
      {"sidecar", [](OcrSettings&) {}, true, [&](json& o) { o["sidecar"] = side; }},
      {"languages stay a list in order, mode default, jobs", [](OcrSettings& s) {
         // Every value here differs from its default, so an option that ignored its setting would
         // show up. The order "deu", "eng" also proves the list isn't sorted.
         s.languages = {"deu", "eng"}; s.mode = OcrMode::default_; s.jobsPerFile = 64;
         s.outputType = "pdfa"; s.optimize = 3; s.rotatePages = true; }, false,
       [](json& o) {
         o["language"] = {"deu", "eng"}; o["mode"] = "default"; o["jobs"] = 64;
         o["output_type"] = "pdfa"; o["optimize"] = 3; o["rotate_pages"] = true; }},
  };
  for (const auto& c : cases) {
    OcrSettings s = OcrSettings::defaults(4);
    // Set before the row's edit so that the edit wins: the row asking for 64 jobs gets 64 and the
    // others send 2.
    s.jobsPerFile = 2;
    c.edit(s);
    auto request = ocr_request(job, plan_for(job, c.sidecar), s);
    ASSERT_TRUE(request.ok()) << c.what;
    json options = {{"language", {"eng"}}, {"mode", "skip"}, {"output_type", "auto"}, {"optimize", 1},
                    {"jobs", 2}, {"rotate_pages", false}, {"rasterizer", "pypdfium"},
                    {"pdfa_backend", "internal"}};
    c.expect(options);
    json redact = s.redact.to_value();
    // The expected redaction block is the settings' own JSON plus the model folder from the
    // fixture's variable.
    redact["nameModel"] = "/models/names";
    const json expected = {{"input", in}, {"output", partial}, {"options", options},
                           {"scratch", nullptr}, {"redact", redact}, {"tool", "ocr"}};
    // Compares the whole object, so an extra key fails as surely as a missing one. That is how the
    // redo row proves "deskew" is left out instead of being sent as false.
    EXPECT_EQ(*request, expected) << c.what << "\n" << request->dump();
  }
}

TEST_F(OcrTest, TheScratchGoesWithRedactionOnOrOff) {
  Job job;
  job.id = 9;
  job.input = dir_ / "scan.pdf";
  OcrSettings s = OcrSettings::defaults(4);
  OutputPlan plan = plan_for(job, false);
  // Set by hand, as the hooks do after planning; without it the request would carry a null
  // scratch.
  plan.scratch = ocr_scratch_path(job.id);

  auto off = ocr_request(job, plan, s);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->at("scratch"), plan.scratch->native());
  EXPECT_EQ(off->at("redact").at("enabled"), false);
  // The redaction block sits beside "options" in the request, not inside it.
  EXPECT_FALSE(off->at("options").contains("redact"));

  s.redact.enabled = true;
  s.redact.email = RedactLevel::partial;
  auto on = ocr_request(job, plan, s);
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(on->at("scratch"), plan.scratch->native());
  EXPECT_EQ(on->at("redact").at("enabled"), true);
  EXPECT_EQ(on->at("redact").at("email"), "partial");
  EXPECT_EQ(on->at("redact").at("nameModel"), "/models/names");
}

TEST_F(OcrTest, ScratchPathNamesAFreshPartialInTheTemporaryFolder) {
  // Fixed arguments pin the exact name; the overload below reads the clock and process id, so its
  // result can be checked just by its start and end.
  EXPECT_EQ(ocr_scratch_path("/tmp/x", 321, 7, 1234567890123), fs::path("/tmp/x/vrm-321-7-1234567890123.vrm-partial"));

  ::setenv("TMPDIR", dir_.c_str(), 1);
  const fs::path a = ocr_scratch_path(7);
  // Same process, job and folder, so the time is the one part that can tell the two names apart.
  const fs::path b = ocr_scratch_path(7);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(a.parent_path(), dir_);
  EXPECT_TRUE(a.filename().native().starts_with("vrm-" + std::to_string(::getpid()) + "-7-")) << a;
  EXPECT_TRUE(a.filename().native().ends_with(".vrm-partial")) << a;
  EXPECT_NE(a, b);  // each attempt names a new one
  EXPECT_FALSE(fs::exists(a));  // never created by the engine
}

TEST_F(OcrTest, SidecarFollowsTheMainOutputsFinalName) {
  std::ofstream(dir_ / "scan.pdf") << "%PDF-1.4";
  // Occupies the default output name, so the rename policy has to move the PDF to "scan_ocr
  // (1).pdf".
  std::ofstream(dir_ / "scan_ocr.pdf") << "%PDF-1.4";
  Job job;
  job.id = 3;
  job.input = dir_ / "scan.pdf";
  OutputSettings out = OutputSettings::defaults(ToolId::ocr);
  out.conflict = ConflictPolicy::rename;
  // The first round has no old text file and the second has one. Both expect "(1)": the sidecar
  // takes its number from the PDF, even when "scan_ocr.txt" itself is free.
  for (bool txt_exists : {false, true}) {
    if (txt_exists) std::ofstream(dir_ / "scan_ocr.txt") << "old";
    const OutputPlan plan = plan_for(job, true, out);
    ASSERT_EQ(plan.outputs.size(), 2u);
    EXPECT_EQ(plan.outputs[0].path, dir_ / "scan_ocr (1).pdf");
    EXPECT_EQ(plan.outputs[1].path, dir_ / "scan_ocr (1).txt");
    EXPECT_TRUE(plan.outputs[1].is_sidecar);
    EXPECT_NE(plan.outputs[1].partial, plan.outputs[0].partial);
  }
}

// Steps one pair of settings through three states: replace without redaction is allowed, replace
// with redaction is refused, and redaction into a folder is allowed.
TEST(OcrReplaceRefusal, OnlyRedactionWithReplace) {
  OcrSettings s = OcrSettings::defaults(4);
  OutputSettings out = OutputSettings::defaults(ToolId::ocr);
  out.outputMode = OutputMode::replace;
  EXPECT_EQ(ocr_replace_refusal(s, out), std::nullopt);
  s.redact.enabled = true;
  EXPECT_EQ(ocr_replace_refusal(s, out),
            "A redacted copy can't replace the original — choose another “Save to”");
  out.outputMode = OutputMode::folder;
  EXPECT_EQ(ocr_replace_refusal(s, out), std::nullopt);
}

TEST(OcrBand, PrefixesMapTheBandOfTheRest) {
  struct Case {
    std::string stage;
    double low, high;
  } cases[] = {
      {"Scanning contents", 0, 0.08},
      {"OCR", 0.08, 0.85},
      {"hOCR", 0.08, 0.85},
      {"Image processing", 0.08, 0.85},
      {"Grafting hOCR to PDF", 0.85, 0.9},
      {"Finding", 0.4, 0.43},
      {"Finding upright", 0.43, 0.48},
      {"Finding names", 0.48, 0.51},
      {"Waiting to find names", 0.48, 0.51},
      {"Redacting", 0.51, 0.55},
      {"Checking", 0.97, 0.99},
      {"ocr", 0.9, 0.99},
      {"Starting", 0.9, 0.99},
      {"First pass: OCR", 0.032, 0.34},
      {"Final pass: OCR", 0.5836, 0.907},
      {"Final pass: Grafting hOCR to PDF", 0.907, 0.928},
      {"First pass: ", 0.36, 0.396},
      {"First pass:", 0.9, 0.99},
      {"First pass: Final pass: OCR", 0.4 * 0.5836, 0.4 * 0.907},
      {"Final pass: First pass: OCR", 0.55 + 0.42 * 0.032, 0.55 + 0.42 * 0.34},
  };
  for (const auto& c : cases) {
    // Rows worth knowing: "ocr" misses the table because of its case, "First pass: " leaves an
    // empty rest that gets the fallback band scaled by 0.4, and "First pass:" without its space
    // isn't a prefix at all.
    auto [low, high] = ocr_stage_band(c.stage);
    EXPECT_NEAR(low, c.low, 1e-12) << c.stage;
    EXPECT_NEAR(high, c.high, 1e-12) << c.stage;
  }
  // The final-pass factor is the double 0.97 - 0.55, not 0.42.
  EXPECT_EQ(ocr_stage_band("Final pass: Checking").second, 0.55 + 0.41999999999999993 * 0.99);
  // A long run of prefixes from a misbehaving worker is no problem.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "First pass: ";
  // 0.08 multiplied by 0.4 a hundred thousand times underflows to exactly 0, so equality holds.
  // The loop in ocr_stage_band() also keeps such input from using up the stack.
  EXPECT_EQ(ocr_stage_band(deep + "OCR").first, 0.0);

  // The scheduler's "Starting" puts an early progress line into 0.9..0.99, and it stays.
  EXPECT_NEAR(progress_after(ocr_stage_band, {"1/2"}), 0.945, 1e-12);
  // Halfway through 0.9 to 0.99 is 0.945. Halfway through "OCR" would be 0.465, and progress
  // doesn't move back.
  EXPECT_NEAR(progress_after(ocr_stage_band, {"1/2", "OCR", "1/2"}), 0.945, 1e-12);
  // The first pass maps OCR to 0.032 to 0.34, whose midpoint is 0.186.
  EXPECT_NEAR(progress_after(ocr_stage_band, {"First pass: OCR", "1/2"}), 0.186, 1e-12);
}

// Covers the exit codes with their own case, several without one, a signal, and an exit with no
// status. Rows pair a worker message with a fixed-text outcome where needed, to show that the
// message is ignored.
TEST_F(OcrTest, OutcomeTable) {
  const fs::path partial = dir_ / ".scan_ocr.1.vrm-partial.pdf";
  const std::vector<PlannedOutput> outputs = {{dir_ / "scan_ocr.pdf", partial, false}};
  // The log is an empty object that no message mentions; it is there to show that extras are
  // handed on whole with a finished job.
  const json extras = {{"redactedCount", 3}, {"unreadPages", 1}, {"redactionLog", json::object()}};
  const std::string three_parts =
      "3 items redacted · 1 page(s) have no readable text — check them for personal information · "
      "Saved as regular PDF (PDF/A conversion failed)";
  const std::string pdfa = "Can't be made into valid PDF/A — choose Auto or Plain PDF format";
  const std::string signed_text = "Digitally signed — turn on “Process signed PDFs” to OCR it (breaks the signature)";
  struct Case {
    const char* what;
    WorkerExit exit;
    // Whether a PDF lies at the partial path when the outcome is mapped; this decides between the
    // two results of code 10.
    bool partial_written;
    Flat expected;
  } cases[] = {
      {"0 with extras", exit_with(0, "ignored", extras), false,
       done("3 items redacted · 1 page(s) have no readable text — check them for personal information", extras)},
      {"0 without extras", exit_with(0), false, done(std::nullopt)},
      {"0 nothing to say", exit_with(0, std::nullopt, json{{"unreadPages", 0}}), false,
       done(std::nullopt, json{{"unreadPages", 0}})},
      {"1 with a message", exit_with(1, "unknown language xx"), false,
       failed("Invalid OCR settings: unknown language xx", JobErrorKind::other, false)},
      {"9 with an empty message", exit_with(9, ""), false,
       failed("Invalid OCR settings: bad arguments", JobErrorKind::other, false)},
      {"2", exit_with(2), false, failed("Invalid or unsupported PDF", JobErrorKind::invalid_input, false)},
      {"3", exit_with(3), false, missing("A required OCR component is missing")},
      {"3 worded", exit_with(3, "Tesseract is missing"), false, missing("Tesseract is missing")},
      {"4", exit_with(4), false, failed("Output PDF failed validation", JobErrorKind::output_error, true)},
      {"5", exit_with(5, "Permission denied"), false, failed("Permission denied", JobErrorKind::output_error, true)},
      {"6 drops its extras", exit_with(6, "x", extras), false,
       skipped("Already has text (choose Skip/Redo/Force mode to process it)", JobErrorKind::already_has_text)},
      {"8", exit_with(8, "x"), false, failed("Encrypted or password-protected PDF", JobErrorKind::encrypted, false)},
      {"10 with the partial", exit_with(10, "x", extras), true, done(three_parts, extras)},
      {"10 with only the note", exit_with(10), true, done("Saved as regular PDF (PDF/A conversion failed)")},
      {"10 without the partial", exit_with(10, "x", extras), false, failed(pdfa, JobErrorKind::other, false)},
      {"20", exit_with(20, "x", extras), false, skipped(signed_text, JobErrorKind::digitally_signed)},
      {"15 is not the shared crash", exit_with(15), false, failed("OCR failed (exit 15)", JobErrorKind::other, true)},
      {"7 worded", exit_with(7, "boom"), false, failed("boom (exit 7)", JobErrorKind::other, true)},
      {"negative", exit_with(-2), false, failed("OCR failed (exit -2)", JobErrorKind::other, true)},
      {"signal", exit_with(std::nullopt, std::nullopt, std::nullopt, 9), false,
       failed("Worker crashed (signal 9) — possibly out of memory", JobErrorKind::crashed, true)},
      {"nothing", exit_with(std::nullopt), false, failed("Worker exited unexpectedly", JobErrorKind::crashed, true)},
  };
  for (const auto& c : cases) {
    // Clears the file a previous row may have left, or a later code 10 row would wrongly find a
    // PDF.
    fs::remove(partial);
    if (c.partial_written) std::ofstream(partial) << "%PDF-1.4";
    EXPECT_EQ(flatten(ocr_outcome(c.exit, outputs)), c.expected) << c.what;
  }
  // A folder in the partial's place is not a written PDF.
  fs::remove(partial);
  // The path was cleared just before, as a directory can't be created where a file exists.
  fs::create_directory(partial);
  EXPECT_EQ(flatten(ocr_outcome(exit_with(10), outputs)), failed(pdfa, JobErrorKind::other, false));
}

TEST(OcrSummary, UnreadPagesOnlyAsAPositiveInteger) {
  const std::string pages = "2 page(s) have no readable text — check them for personal information";
  struct Case {
    // Kept as JSON text because the parser decides the number type: 2 is read as unsigned, -1 as
    // signed, and both 2.0 and 2e0 as floating point, so the last three don't count as page
    // numbers.
    const char* extras;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"unreadPages":2})", pages},
      {R"({"unreadPages":0})", std::nullopt},
      {R"({"unreadPages":-1})", std::nullopt},
      {R"({"unreadPages":2.0})", std::nullopt},
      {R"({"unreadPages":2e0})", std::nullopt},
      {R"({"unreadPages":"2"})", std::nullopt},
      {R"({"redactedCount":0,"unreadPages":2})", "Nothing found to redact — check the text yourself · " + pages},
      {R"("text")", std::nullopt},
  };
  // The last row's extras are a bare string, not an object, and give no message instead of an
  // error.
  for (const auto& c : cases) EXPECT_EQ(ocr_summary(json::parse(c.extras), std::nullopt), c.expected) << c.extras;
}

}  // namespace
}  // namespace keslo
