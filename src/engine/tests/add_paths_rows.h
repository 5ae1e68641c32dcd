#pragma once
// Tables of add_paths calls on trees the test lays out, with the counts of the last call and the
// jobs that result; the engine's rows and the merge tool's run through the same check.

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/tests/engine_fixture.h"

namespace keslo::testing {

inline const std::string kPdf = "%PDF-1.4\n%%EOF\n";

// Lays out a tree from lines: "p NAME" a PDF, "t NAME" text, "o OFFSET NAME" a file whose
// "%PDF-" starts at OFFSET, "d NAME" a folder, "l NAME TARGET" a symbolic link.
inline void build_tree(const fs::path& root, const std::vector<std::string>& lines) {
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

struct AddPathsRow {
  const char* name;
  std::vector<std::string> tree;
  std::vector<std::vector<std::string>> calls;  // paths relative to the root ("" the root)
  ToolId tool;
  nlohmann::json settings;
  AddResult last;  // counts of the last call
  std::vector<ExpectedJob> jobs;
  bool ordered;  // single-file jobs from one folder come in listing order: compare as a set
};

inline std::string rel(const fs::path& root, const fs::path& p) {
  if (p == root) return ".";
  return p.lexically_relative(root).string();
}

// Each row on a fresh engine of its tool, whose hooks `hooks` makes (a FakeTool when empty).
inline void expect_add_paths_rows(const std::vector<AddPathsRow>& rows,
                                  const std::function<std::unique_ptr<ToolHooks>()>& hooks = {}) {
  for (const AddPathsRow& c : rows) {
    SCOPED_TRACE(c.name);
    TestEngine t({.tool = c.tool, .hooks = hooks});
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


}  // namespace keslo::testing
