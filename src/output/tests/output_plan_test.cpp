/*
 * Checks which names planning picks, without committing anything. plan_outputs sees two sources of
 * conflict: files on disk, and the reserved names handed in by the caller; the table sets up both
 * for each case. Planning does not add to the reserved set itself, so a caller has to insert each
 * planned path before it plans the next job, as the two-job test does. The numbering limit is
 * tested through the reserved set alone, with paths that need not exist.
 */
#include "output/output_plan.h"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Every case plans T/in/a/report.pdf (job 17, baseDir T/in unless given), with T/link a
// symbolic link to T/in. Paths in the table are relative to T.
TEST(OutputPlan, PlacementTable) {
  // `existing` names become files on disk while `reserved` names exist only in the set. The
  // difference matters: under skip, a file on disk skips the job, but a reserved name leads to a
  // numbered one.
  struct Case {
    const char* name;
    ToolId tool;
    OutputMode mode;
    ConflictPolicy conflict;
    const char* suffix;
    const char* output_dir;  // null: none
    const char* base_dir;
    std::vector<const char*> existing;
    std::vector<const char*> reserved;
    const char* expect;  // a path, "skip:<path>" or "error:<sentence>"
  };
  using M = OutputMode;
  using C = ConflictPolicy;
  // In folder mode the input's path below baseDir is repeated under the output folder without a
  // suffix: in/a/report.pdf with base "in" gives out/a/report.pdf. Where that path would be the
  // input itself, the name falls back to the suffix from the settings ("_small"), then the tool's
  // default ("_compressed"), then "_out". The expected path then lies in the input's own folder,
  // spelled without the link or "..".
  const Case cases[] = {
      {"suffix, free", ToolId::compress, M::suffix, C::rename, "_compressed", nullptr, "in", {}, {},
       "in/a/report_compressed.pdf"},
      {"suffix, rename past two taken names", ToolId::compress, M::suffix, C::rename, "_compressed", nullptr, "in",
       {"in/a/report_compressed.pdf", "in/a/report_compressed (1).pdf"}, {}, "in/a/report_compressed (2).pdf"},
      {"suffix, overwrite an existing file", ToolId::compress, M::suffix, C::overwrite, "_compressed", nullptr,
       "in", {"in/a/report_compressed.pdf"}, {}, "in/a/report_compressed.pdf"},
      {"suffix, skip an existing file", ToolId::compress, M::suffix, C::skip, "_compressed", nullptr, "in",
       {"in/a/report_compressed.pdf"}, {}, "skip:in/a/report_compressed.pdf"},
      {"skip renames a name a running job holds", ToolId::compress, M::suffix, C::skip, "_compressed", nullptr,
       "in", {}, {"in/a/report_compressed.pdf"}, "in/a/report_compressed (1).pdf"},
      {"overwrite renames a name a running job holds", ToolId::compress, M::suffix, C::overwrite, "_compressed",
       nullptr, "in", {}, {"in/a/report_compressed.pdf"}, "in/a/report_compressed (1).pdf"},
      {"reserved numbered names are passed over", ToolId::compress, M::suffix, C::rename, "_compressed", nullptr,
       "in", {"in/a/report_compressed.pdf"}, {"in/a/report_compressed (1).pdf"}, "in/a/report_compressed (2).pdf"},
      {"extract with its empty suffix", ToolId::extract, M::suffix, C::rename, "", nullptr, "in", {}, {},
       "in/a/report.txt"},
      {"empty suffix for a pdf tool is the input: renamed", ToolId::split, M::suffix, C::overwrite, "", nullptr,
       "in", {}, {}, "in/a/report (1).pdf"},
      {"folder without a folder", ToolId::compress, M::folder, C::rename, "_compressed", nullptr, "in", {}, {},
       "error:No output folder selected"},
      {"folder mirrors below baseDir", ToolId::compress, M::folder, C::rename, "_compressed", "out", "in", {}, {},
       "out/a/report.pdf"},
      {"folder mirrors, text tool", ToolId::extract, M::folder, C::rename, "", "out", "in", {}, {},
       "out/a/report.txt"},
      {"folder, input not under baseDir", ToolId::compress, M::folder, C::rename, "_compressed", "out", "elsewhere",
       {}, {}, "out/report.pdf"},
      {"folder, conflict in the output folder", ToolId::compress, M::folder, C::skip, "_compressed", "out", "in",
       {"out/a/report.pdf"}, {}, "skip:out/a/report.pdf"},
      {"folder is baseDir itself, empty suffix: default suffix", ToolId::compress, M::folder, C::overwrite, "",
       "in/a", "in/a", {}, {}, "in/a/report_compressed.pdf"},
      {"folder is baseDir itself, no default suffix: _out", ToolId::split, M::folder, C::overwrite, "", "in/a",
       "in/a", {}, {}, "in/a/report_out.pdf"},
      {"folder reaching the input through a link", ToolId::compress, M::folder, C::overwrite, "", "link", "in", {},
       {}, "in/a/report_compressed.pdf"},
      {"folder reaching the input through ..", ToolId::compress, M::folder, C::overwrite, "_small", "in/a/../a",
       "in/a", {}, {}, "in/a/report_small.pdf"},
      {"replace", ToolId::compress, M::replace, C::skip, "_compressed", nullptr, "in",
       {"in/a/report_compressed.pdf"}, {}, "in/a/report.pdf"},
      {"replace for a tool that may not replace", ToolId::extract, M::replace, C::rename, "", nullptr, "in", {},
       {}, "in/a/report.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    write_file(t / "in/a/report.pdf", "input");
    fs::create_directory_symlink(t / "in", t / "link");
    for (auto e : c.existing) write_file(t / e, "old");
    ReservedPaths reserved;
    for (auto r : c.reserved) reserved.insert(t / r);

    Job job;
    job.id = 17;
    job.input = t / "in/a/report.pdf";
    job.baseDir = t / c.base_dir;
    // Starts from a plain object rather than a tool's defaults, so that mode, policy, suffix and
    // folder come from the case.
    OutputSettings s;
    s.outputMode = c.mode;
    s.conflict = c.conflict;
    s.suffix = c.suffix;
    // Left unset for a null entry, which in folder mode has to give the "No output folder
    // selected" error.
    if (c.output_dir) s.outputDir = t / c.output_dir;

    // No sidecar is wanted, so a plan must hold exactly one output.
    PlanResult r = plan_outputs(job, s, output_spec(c.tool), false, reserved);
    std::string expect = c.expect;
    if (expect.starts_with("error:")) {
      auto* err = std::get_if<Error>(&r);
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->message, expect.substr(6));
    } else if (expect.starts_with("skip:")) {
      auto* skip = std::get_if<OutputSkip>(&r);
      ASSERT_NE(skip, nullptr);
      EXPECT_EQ(skip->existing, t / expect.substr(5));
    } else {
      auto* plan = std::get_if<OutputPlan>(&r);
      ASSERT_NE(plan, nullptr);
      EXPECT_EQ(plan->output, t / expect);
      ASSERT_EQ(plan->outputs.size(), 1u);
      EXPECT_EQ(plan->outputs[0].path, plan->output);
      // The extract tool may not replace its input: in replace mode it gets a name beside the
      // input, and the flag must stay false, or the commit would move the original away.
      EXPECT_EQ(plan->replaces_input, c.mode == M::replace && c.tool != ToolId::extract);
      std::string ext = c.tool == ToolId::extract ? "txt" : "pdf";
      EXPECT_EQ(plan->outputs[0].partial,
                partial_output_path(plan->output, 17, ext));
    }
    // Planning must leave the input as it is in every case, overwrite and replace included.
    EXPECT_EQ(testing::read_file(t / "in/a/report.pdf"), "input");
  }
}

// The partial is named after the final file's stem, not the input's, and carries the job id, so
// jobs working in one folder do not collide.
TEST(OutputPlan, NamesOfPartialsAndSidecar) {
  EXPECT_EQ(partial_output_path("/w/report_compressed.pdf", 17, "pdf"), "/w/.report_compressed.17.vrm-partial.pdf");

  TempDir t;
  write_file(t / "report.pdf");
  Job job;
  job.id = 3;
  job.input = t / "report.pdf";
  job.baseDir = t.path();
  PlanResult r = plan_outputs(job, OutputSettings::defaults(ToolId::ocr), output_spec(ToolId::ocr), true, {});
  auto* plan = std::get_if<OutputPlan>(&r);
  ASSERT_NE(plan, nullptr);
  // The default OCR suffix applies to both files. The main output comes first, and only the text
  // file is marked as allowed to be missing.
  EXPECT_EQ(plan->outputs, (std::vector<PlannedOutput>{
                               {t / "report_ocr.pdf", t / ".report_ocr.3.vrm-partial.pdf", false},
                               {t / "report_ocr.txt", t / ".report_ocr.3.vrm-partial.txt", true}}));
  EXPECT_EQ(copy_output_paths(plan->outputs), (std::vector<fs::path>{t / "report_ocr.pdf", t / "report_ocr.txt"}));
}

TEST(OutputPlan, TwoRunningJobsNeverShareAName) {
  // x.pdf dropped from two folders, one output folder: the second job sees the first's name
  // reserved before either file exists.
  TempDir t;
  write_file(t / "one/x.pdf");
  write_file(t / "two/x.pdf");
  OutputSettings s = OutputSettings::defaults(ToolId::compress);
  s.outputMode = OutputMode::folder;
  s.outputDir = t / "out";
  ReservedPaths reserved;
  std::vector<fs::path> got;
  for (const char* dir : {"one", "two"}) {
    Job job;
    job.id = got.size() + 1;
    job.input = t / dir / "x.pdf";
    // Each job's base is its own folder, so both inputs mirror to the same out/x.pdf.
    job.baseDir = t / dir;
    auto r = plan_outputs(job, s, output_spec(ToolId::compress), false, reserved);
    ASSERT_TRUE(std::holds_alternative<OutputPlan>(r));
    got.push_back(std::get<OutputPlan>(r).output);
    // Stands in for the engine's bookkeeping. out/x.pdf is never created here, so without this
    // line the second job would be given the same name.
    reserved.insert(got.back());
  }
  EXPECT_EQ(got, (std::vector<fs::path>{t / "out/x.pdf", t / "out/x (1).pdf"}));
}

// Reserves the plain name and all numbers from 1 to 9999, so the search has to end in an error
// rather than run on.
TEST(OutputPlan, NoFreeNumberedName) {
  ReservedPaths reserved = {"/w/r.pdf"};
  for (int n = 1; n <= 9999; ++n) reserved.insert("/w/r (" + std::to_string(n) + ").pdf");
  auto r = find_free_output_name("/w/in.pdf", "/w/r.pdf", ConflictPolicy::rename, "pdf", reserved);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  EXPECT_EQ(std::get<Error>(r).message, "Could not find a free output name");
  // Freeing the last number shows that the limit is inclusive: 9999 itself is still tried.
  reserved.erase("/w/r (9999).pdf");
  r = find_free_output_name("/w/in.pdf", "/w/r.pdf", ConflictPolicy::rename, "pdf", reserved);
  ASSERT_TRUE(std::holds_alternative<fs::path>(r));
  EXPECT_EQ(std::get<fs::path>(r), "/w/r (9999).pdf");
}

}  // namespace
}  // namespace keslo
