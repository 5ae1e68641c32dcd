/*
 * Checks which paths add_paths turns into queued jobs, what those jobs hold, and which names
 * is_pdf_candidate accepts. The table rows go to expect_add_paths_rows, which lays out a tree on a
 * fresh engine, makes the row's calls and compares the counts of the last call and the resulting
 * jobs. The tests after it cover what a row has no column for: ids, sizes, the wake, and two
 * threads adding the same folder. They read engine state under the engine mutex but call add_paths
 * without holding it.
 */
#include <gtest/gtest.h>

#include "engine/add_paths.h"
#include "engine/tests/add_paths_rows.h"
#include "tool/pdf_sniff.h"

namespace keslo::testing {
namespace {

// Counts read added, duplicates, ignored. The first row gives eight paths and expects 1 added and
// 5 ignored, so two appear in no count; missing.pdf and d are not in its tree. In the header row
// "%PDF-" must lie wholly within the first 1024 bytes: at offset 1019 its five bytes end exactly
// at 1024, at 1020 the last one falls outside.
TEST(AddPaths, FixtureTrees) {
  const std::vector<AddPathsRow> rows = {
      {"names of given files",
       {"p report.PDF", "p report.pdfx", "p .pdf", "p .hidden.pdf", "p x.vrm-partial.pdf", "t notes.txt"},
       {{"report.PDF", "report.pdfx", ".pdf", ".hidden.pdf", "x.vrm-partial.pdf", "notes.txt", "missing.pdf", "d"}},
       ToolId::compress, nullptr, {1, 0, 5}, {{"report.PDF", {}, {}, {}, "."}}, true},
      {"walk passes over hidden, partial and wrongly named entries uncounted",
       {"p in/a.pdf", "p in/.hid/b.pdf", "p in/.c.pdf", "p in/x.vrm-partial/d.pdf", "p in/e.pdfx", "t in/f.pdf",
        "p in/deep/er/g.pdf"},
       {{"in"}}, ToolId::compress, nullptr, {2, 0, 1},
       {{"in/a.pdf", {}, {}, {}, "."}, {"in/deep/er/g.pdf", {}, {}, {}, "."}}, false},
      {"a given hidden folder yields nothing", {"p .in/a.pdf"}, {{".in"}}, ToolId::compress, nullptr, {0, 0, 0}, {},
       true},
      {"header window of 1024 bytes",
       {"o 1019 in/early.pdf", "o 1020 in/late.pdf", "t in/image.pdf", "o 0 in/plain.pdf"}, {{"in"}},
       ToolId::compress, nullptr, {2, 0, 2},
       {{"in/early.pdf", {}, {}, {}, "."}, {"in/plain.pdf", {}, {}, {}, "."}}, false},
      {"duplicates in one call, through a link, and of finished jobs",
       {"p a.pdf", "l link.pdf a.pdf"}, {{"a.pdf", "a.pdf", "link.pdf"}}, ToolId::compress, nullptr, {1, 2, 0},
       {{"a.pdf", {}, {}, {}, "."}}, true},
      {"links followed, a cycle passed over",
       {"p in/sub/a.pdf", "l in/sub/loop ..", "l in/other sub", "l in/self ."}, {{"in"}}, ToolId::compress, nullptr,
       {1, 1, 0}, {{"in/sub/a.pdf", {}, {}, {}, "."}}, true},
      {"file names that are not UTF-8 are ignored", {"p in/bad\xff.pdf", "p in/good.pdf"}, {{"in"}},
       ToolId::compress, nullptr, {1, 0, 1}, {{"in/good.pdf", {}, {}, {}, "."}}, true},
      {"trailing separator on a folder", {"p in/a.pdf"}, {{"in/"}}, ToolId::compress, nullptr, {1, 0, 0},
       {{"in/a.pdf", {}, {}, {}, "."}}, true},
      {"a folder given inside a partial folder yields nothing", {"p w.vrm-partial/in/a.pdf"},
       {{"w.vrm-partial/in"}}, ToolId::compress, nullptr, {0, 0, 0}, {}, true},
      {"a folder whose name is not UTF-8 is ignored with its files",
       {"p in/bad\xff/a.pdf", "p in/bad\xff/b.pdf", "p in/good/c.pdf"}, {{"in"}}, ToolId::compress, nullptr,
       {1, 0, 2}, {{"in/good/c.pdf", {}, {}, {}, "."}}, true},
      {"a link to a PDF in a walked folder is added as its target",
       {"p real/a.pdf", "l in/b.pdf ../real/a.pdf", "l in/gone.pdf ../real/none.pdf", "p in/c.pdf"}, {{"in"}},
       ToolId::compress, nullptr, {2, 0, 0}, {{"real/a.pdf", {}, {}, {}, "."}, {"in/c.pdf", {}, {}, {}, "."}},
       false},
      {"given files of two folders keep their own folders", {"p a.pdf", "p sub/b.pdf", "p c.pdf"},
       {{"a.pdf", "sub/b.pdf", "c.pdf"}}, ToolId::compress, nullptr, {3, 0, 0},
       {{"a.pdf", {}, {}, {}, "."}, {"sub/b.pdf", {}, {}, {}, "sub"}, {"c.pdf", {}, {}, {}, "."}}, true},
  };
  // No hooks are passed, so each row runs on a FakeTool with the row's tool id.
  expect_add_paths_rows(rows);
}

TEST(AddPaths, NewJobFieldsAndIds) {
  TestEngine t;
  write_file(t.dir / "in" / "a.pdf", kPdf);
  {
    std::lock_guard lock(t.engine->mutex);
    // A start value other than the usual one shows that the job takes its id from the counter: the
    // job gets 41 and the counter ends at 42.
    t.engine->inner.next_id = 41;
  }
  AddResult r = t.engine->add_paths({t.dir / "in"});
  EXPECT_EQ(r, (AddResult{1, 0, 0}));
  EXPECT_EQ(r.to_value().dump(), R"({"added":1,"duplicates":0,"ignored":0})");
  Job j = t.job(41);
  EXPECT_EQ(j.input, t.dir / "in" / "a.pdf");
  // For a given folder the base is its parent, so "in" itself stays part of the job's relative
  // path.
  EXPECT_EQ(j.baseDir, t.dir.path());
  EXPECT_EQ(j.sizeBytes, kPdf.size());
  EXPECT_TRUE(j.inputs.empty());
  EXPECT_FALSE(j.name || j.groupDir || j.target || j.stage || j.pages || j.startedAt);
  // Locked only here because t.job() above takes the same mutex.
  std::lock_guard lock(t.engine->mutex);
  EXPECT_EQ(t.engine->inner.next_id, 42u);
  // Always woken, also when nothing was added.
  EXPECT_TRUE(t.engine->wake_handle()->pending());
}

// Both calls walk the same 200 files, and how the additions split between them depends on timing.
// Only the sums are fixed: 200 added together, and 2 x 200 = 400 files counted as added or
// duplicate.
TEST(AddPaths, ConcurrentCallsNeverAddAFileTwice) {
  TestEngine t;
  for (int i = 0; i < 200; ++i) write_file(t.dir / "in" / ("f" + std::to_string(i) + ".pdf"), kPdf);
  AddResult a, b;
  std::thread other([&] { a = t.engine->add_paths({t.dir / "in"}); });
  b = t.engine->add_paths({t.dir / "in"});
  // The join must come before the checks, since the other thread writes `a`.
  other.join();
  EXPECT_EQ(a.added + b.added, 200u);
  EXPECT_EQ(a.added + a.duplicates + b.added + b.duplicates, 400u);
  std::lock_guard lock(t.engine->mutex);
  EXPECT_EQ(t.engine->inner.jobs.size(), 200u);
}

TEST(PdfSniff, Names) {
  struct Case {
    const char* path;
    bool candidate;
  };
  // The test creates none of these files, so the verdict rests on the path's text. A partial
  // marker in a parent folder is enough to refuse a normal file name.
  const Case cases[] = {
      {"/a/report.pdf", true},        {"/a/report.PdF", true},       {"/a/.pdf", false},
      {"/a/.x.pdf", false},           {"/a/report.pdfx", false},     {"/a/report.pd", false},
      {"/a/report", false},           {"/a/..", false},              {"/a/b.vrm-partial/c.pdf", false},
      {"/a/.c.1.vrm-partial.pdf", false}, {"/a/c.vrm-partial.pdf", false}, {"/a/x..pdf", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_pdf_candidate(c.path), c.candidate) << c.path;
}

}  // namespace
}  // namespace keslo::testing
