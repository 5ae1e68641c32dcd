#include <gtest/gtest.h>

#include <algorithm>

#include "engine/add_paths.h"
#include "engine/tests/engine_fixture.h"
#include "tool/pdf_sniff.h"

namespace keslo::testing {
namespace {

const std::string kPdf = "%PDF-1.4\n%%EOF\n";

// Lays out a tree from lines: "p NAME" a PDF, "t NAME" text, "o OFFSET NAME" a file whose
// "%PDF-" starts at OFFSET, "d NAME" a folder, "l NAME TARGET" a symbolic link.
void build_tree(const fs::path& root, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind, a, b;
    in >> kind >> a >> b;
    if (kind == "p") write_file(root / a, kPdf);
    if (kind == "t") write_file(root / a, "just some text, long enough to be read");
    if (kind == "o") write_file(root / b, std::string(std::stoul(a), 'x') + kPdf);
    if (kind == "d") fs::create_directories(root / a);
    if (kind == "l") {
      fs::create_directories((root / a).parent_path());
      fs::create_symlink(b, root / a);
    }
  }
}

struct ExpectedJob {
  std::string input;
  std::vector<std::string> inputs;
  std::optional<std::string> name;
  std::optional<std::string> groupDir;
  std::string baseDir;
};

struct Case {
  const char* name;
  std::vector<std::string> tree;
  std::vector<std::vector<std::string>> calls;  // paths relative to the root ("" the root)
  ToolId tool;
  nlohmann::json settings;
  AddResult last;  // counts of the last call
  std::vector<ExpectedJob> jobs;
  bool ordered;  // single-file jobs from one folder come in listing order: compare as a set
};

std::string rel(const fs::path& root, const fs::path& p) {
  if (p == root) return ".";
  return p.lexically_relative(root).string();
}

TEST(AddPaths, FixtureTrees) {
  const std::vector<Case> cases = {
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
      {"merge single: natural order",
       {"p in/page10.pdf", "p in/page2.pdf", "p in/Page1.pdf"}, {{"in"}}, ToolId::merge, nullptr, {3, 0, 0},
       {{"in/Page1.pdf", {"in/Page1.pdf", "in/page2.pdf", "in/page10.pdf"}, "Merged", {}, "."}}, true},
      {"merge single: a later drop extends the queued group",
       {"p b.pdf", "p a.pdf"}, {{"b.pdf"}, {"a.pdf", "b.pdf"}}, ToolId::merge, nullptr, {1, 1, 0},
       {{"b.pdf", {"b.pdf", "a.pdf"}, "Merged", {}, "."}}, true},
      {"merge single: a new group is not made unique", {"p in/a.pdf"}, {{"in", "in/a.pdf"}}, ToolId::merge,
       nullptr, {2, 0, 0}, {{"in/a.pdf", {"in/a.pdf", "in/a.pdf"}, "Merged", {}, "."}}, true},
      {"merge per folder: folders in natural order, loose files last",
       {"p Invoices/x.pdf", "p Contracts/y.pdf", "p loose.pdf"}, {{"Invoices", "loose.pdf", "Contracts"}},
       ToolId::merge, {{"grouping", "per_folder"}}, {3, 0, 0},
       {{"Contracts/y.pdf", {"Contracts/y.pdf"}, "Contracts", "Contracts", "."},
        {"Invoices/x.pdf", {"Invoices/x.pdf"}, "Invoices", "Invoices", "."},
        {"loose.pdf", {"loose.pdf"}, "Merged", {}, "."}},
       true},
      {"merge per folder with leaf folders",
       {"p Invoices/2025/b.pdf", "p Invoices/2024/a.pdf"}, {{"Invoices"}}, ToolId::merge,
       {{"grouping", "per_folder"}, {"leafFolders", true}}, {2, 0, 0},
       {{"Invoices/2024/a.pdf", {"Invoices/2024/a.pdf"}, "2024", "Invoices/2024", "."},
        {"Invoices/2025/b.pdf", {"Invoices/2025/b.pdf"}, "2025", "Invoices/2025", "."}},
       true},
      {"merge per folder without leaf folders orders by relative path",
       {"p Invoices/2025/b.pdf", "p Invoices/2024/a.pdf"}, {{"Invoices"}}, ToolId::merge,
       {{"grouping", "per_folder"}}, {2, 0, 0},
       {{"Invoices/2024/a.pdf", {"Invoices/2024/a.pdf", "Invoices/2025/b.pdf"}, "Invoices", "Invoices", "."}}, true},
      {"merge per folder: the same folder again is all duplicates",
       {"p F/a.pdf", "p F/b.pdf"}, {{"F"}, {"F"}}, ToolId::merge, {{"grouping", "per_folder"}}, {0, 2, 0},
       {{"F/a.pdf", {"F/a.pdf", "F/b.pdf"}, "F", "F", "."}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngine t({.tool = c.tool});
    fs::path root = t.dir / "tree";
    fs::create_directories(root);
    build_tree(root, c.tree);
    if (!c.settings.is_null()) {
      ASSERT_TRUE(t.engine->set_settings(c.settings).ok());
    }
    AddResult last;
    for (const auto& call : c.calls) {
      std::vector<fs::path> given;
      for (const auto& p : call) given.push_back(p.empty() ? root : root / p);
      last = t.engine->add_paths(given);
    }
    EXPECT_EQ(last.added, c.last.added);
    EXPECT_EQ(last.duplicates, c.last.duplicates);
    EXPECT_EQ(last.ignored, c.last.ignored);

    std::vector<ExpectedJob> got;
    {
      std::lock_guard lock(t.engine->mutex);
      for (const Job& j : t.engine->inner.jobs) {
        ExpectedJob e{rel(root, j.input), {}, j.name, {}, rel(root, j.baseDir)};
        for (const auto& p : j.inputs) e.inputs.push_back(rel(root, p));
        if (j.groupDir) e.groupDir = rel(root, *j.groupDir);
        EXPECT_EQ(j.status, JobStatus::queued);
        EXPECT_TRUE(t.engine->inner.dirty.count(j.id));
        got.push_back(std::move(e));
      }
      EXPECT_EQ(t.engine->inner.queue_dirty, !c.jobs.empty());
    }
    auto key = [](const ExpectedJob& e) { return e.input; };
    std::vector<ExpectedJob> want = c.jobs;
    if (!c.ordered) {
      std::sort(got.begin(), got.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
      std::sort(want.begin(), want.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].input, want[i].input) << i;
      EXPECT_EQ(got[i].inputs, want[i].inputs) << i;
      EXPECT_EQ(got[i].name, want[i].name) << i;
      EXPECT_EQ(got[i].groupDir, want[i].groupDir) << i;
      EXPECT_EQ(got[i].baseDir, want[i].baseDir) << i;
    }
  }
}

TEST(AddPaths, NewJobFieldsAndIds) {
  TestEngine t;
  write_file(t.dir / "in" / "a.pdf", kPdf);
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.next_id = 41;
  }
  AddResult r = t.engine->add_paths({t.dir / "in"});
  EXPECT_EQ(r, (AddResult{1, 0, 0}));
  EXPECT_EQ(r.to_value().dump(), R"({"added":1,"duplicates":0,"ignored":0})");
  Job j = t.job(41);
  EXPECT_EQ(j.input, t.dir / "in" / "a.pdf");
  EXPECT_EQ(j.baseDir, t.dir.path());
  EXPECT_EQ(j.sizeBytes, kPdf.size());
  EXPECT_TRUE(j.inputs.empty());
  EXPECT_FALSE(j.name || j.groupDir || j.target || j.stage || j.pages || j.startedAt);
  std::lock_guard lock(t.engine->mutex);
  EXPECT_EQ(t.engine->inner.next_id, 42u);
  // Always woken, also when nothing was added.
  EXPECT_TRUE(t.engine->wake_handle()->pending());
}

TEST(AddPaths, MergeSingleAfterEveryGroupFinishedMakesANewGroup) {
  TestEngine t({.tool = ToolId::merge});
  write_file(t.dir / "a.pdf", kPdf);
  write_file(t.dir / "b.pdf", kPdf);
  ASSERT_EQ(t.engine->add_paths({t.dir / "a.pdf"}).added, 1u);
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.jobs.find(1)->status = JobStatus::done;
  }
  EXPECT_EQ(t.engine->add_paths({t.dir / "b.pdf"}), (AddResult{1, 0, 0}));
  Job g = t.job(2);
  EXPECT_EQ(g.name, "Merged");
  EXPECT_EQ(g.inputs, (std::vector<fs::path>{t.dir / "b.pdf"}));
  // The finished group with exactly these files makes them duplicates.
  EXPECT_EQ(t.engine->add_paths({t.dir / "a.pdf"}).added, 1u);  // extends queued group 2
  EXPECT_EQ(t.job(2).inputs.size(), 2u);
}

TEST(AddPaths, ConcurrentCallsNeverAddAFileTwice) {
  TestEngine t;
  for (int i = 0; i < 200; ++i) write_file(t.dir / "in" / ("f" + std::to_string(i) + ".pdf"), kPdf);
  AddResult a, b;
  std::thread other([&] { a = t.engine->add_paths({t.dir / "in"}); });
  b = t.engine->add_paths({t.dir / "in"});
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
