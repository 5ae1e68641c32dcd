// The merge tool's grouping: the pure rule, then add_paths of a real engine with the merge hooks
// (the engine's de-duplication and extension of a queued group).
#include "tools/merge/merge_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/tests/add_paths_rows.h"
#include "tools/merge/merge_hooks.h"

namespace keslo::testing {
namespace {

// A missing `root` stands for a file given directly. With the default size of 1, a group's
// expected size equals its number of files.
AcceptedFile file(const fs::path& path, const fs::path& base, std::optional<fs::path> root, std::uint64_t size = 1) {
  return {path, base, std::move(root), size};
}

// What a row expects of one group. `files` is compared as a sequence, so it checks merge order as
// well as membership, and `extends` is the id of the queued group to add to, or empty for a new
// one.
struct WantGroup {
  std::string name;
  std::optional<fs::path> folder;
  fs::path base;
  std::vector<fs::path> files;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> extends;
};

void expect_groups(const std::vector<FileGroup>& got, const std::vector<WantGroup>& want) {
  // Stops this helper on a wrong count, so that want[i] below stays in range.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].folder, want[i].folder);
    EXPECT_EQ(got[i].base, want[i].base);
    EXPECT_EQ(got[i].files, want[i].files);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].extends, want[i].extends);
  }
}

TEST(MergeGrouping, Table) {
  MergeSettings single;
  MergeSettings per_folder;
  per_folder.grouping = MergeGrouping::per_folder;
  // Copied after the grouping is set, so it differs from `per_folder` in leafFolders alone.
  MergeSettings leaf = per_folder;
  leaf.leafFolders = true;
  // Collected out of order on purpose. Sorting by file name gives Page1, page2, page10: case
  // doesn't count, 2 comes before 10, and the folder "loose" doesn't push Page1 behind "in". The
  // expected base "/d" is that of page10, the first file collected, not that of Page1, the first
  // after sorting. The sizes add up to 10 + 1 + 2 = 13.
  const std::vector<AcceptedFile> mixed = {file("/d/in/page10.pdf", "/d", "/d/in", 10),
                                           file("/d/loose/Page1.pdf", "/d/loose", std::nullopt, 1),
                                           file("/d/in/page2.pdf", "/d", "/d/in", 2)};
  // Invoices comes first and the loose file sits in the middle, so the expected order Contracts,
  // Invoices, loose can't be the collection order. This row is also given a queued group and still
  // expects new groups, as grouping per folder extends none.
  const std::vector<AcceptedFile> folders = {file("/d/Invoices/x.pdf", "/d", "/d/Invoices"),
                                             file("/d/loose.pdf", "/d", std::nullopt),
                                             file("/d/Contracts/y.pdf", "/d", "/d/Contracts")};
  // Both Inv files were found in /d/Inv. By leaf folder they make two groups, 2024 and 2025;
  // otherwise they make one group Inv, where 2024/a.pdf sorts before 2025/b.pdf although it was
  // collected later.
  const std::vector<AcceptedFile> years = {file("/d/Inv/2025/b.pdf", "/d", "/d/Inv"),
                                           file("/x/c.pdf", "/x", std::nullopt),
                                           file("/d/Inv/2024/a.pdf", "/d", "/d/Inv")};
  // The id is what the rows look for: extending this group shows up as 7.
  Job queued;
  queued.id = 7;
  // Holds pointers to the locals above and to `none` below, so those have to outlive the rows.
  struct Row {
    const char* name;
    const std::vector<AcceptedFile>* files;
    const MergeSettings* settings;
    const Job* last;
    std::vector<WantGroup> want;
  };
  const std::vector<AcceptedFile> none;
  const std::vector<Row> rows = {
      {"single: every file in natural order, the first file's base", &mixed, &single, nullptr,
       {{"Merged", std::nullopt, "/d", {"/d/loose/Page1.pdf", "/d/in/page2.pdf", "/d/in/page10.pdf"}, 13,
         std::nullopt}}},
      {"single: the last queued group is extended", &mixed, &single, &queued,
       {{"Merged", std::nullopt, "/d", {"/d/loose/Page1.pdf", "/d/in/page2.pdf", "/d/in/page10.pdf"}, 13, 7}}},
      {"per folder: named after the folder found in, folders in natural order, loose files last", &folders,
       &per_folder, &queued,
       {{"Contracts", "/d/Contracts", "/d", {"/d/Contracts/y.pdf"}, 1, std::nullopt},
        {"Invoices", "/d/Invoices", "/d", {"/d/Invoices/x.pdf"}, 1, std::nullopt},
        {"Merged", std::nullopt, "/d", {"/d/loose.pdf"}, 1, std::nullopt}}},
      {"leaf folders: each file's own folder; a file given directly stays loose", &years, &leaf, nullptr,
       {{"2024", "/d/Inv/2024", "/d", {"/d/Inv/2024/a.pdf"}, 1, std::nullopt},
        {"2025", "/d/Inv/2025", "/d", {"/d/Inv/2025/b.pdf"}, 1, std::nullopt},
        {"Merged", std::nullopt, "/x", {"/x/c.pdf"}, 1, std::nullopt}}},
      {"without leaf folders: ordered by the path below the folder", &years, &per_folder, nullptr,
       {{"Inv", "/d/Inv", "/d", {"/d/Inv/2024/a.pdf", "/d/Inv/2025/b.pdf"}, 2, std::nullopt},
        {"Merged", std::nullopt, "/x", {"/x/c.pdf"}, 1, std::nullopt}}},
      {"no files, no groups, nothing extended", &none, &single, &queued, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_groups(merge_groups(*row.files, *row.settings, row.last), row.want);
  }
  // A folder without a plain name of its own.
  expect_groups(merge_groups({file("/a.pdf", "/", "/")}, per_folder, nullptr),
                {{"Merged", "/", "/", {"/a.pdf"}, 1, std::nullopt}});
}

TEST(MergeGrouping, ModifiedOrderReadsTheFilesTimes) {
  TempDir dir;
  const auto at = [&](const char* name, long seconds) {
    // Written before the time is set, because writing would change the modification time again.
    write_file(dir / name, kPdf);
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
    return file(dir / name, dir.path(), dir.path());
  };
  MergeSettings s;
  s.order = MergeOrder::modified;
  // The two b files share the time 1000, so the name decides between them, and natural order puts
  // b9 before b10. They are passed the other way round, so keeping the given order would fail.
  // With 3000, a.pdf comes last despite its name.
  const auto groups = merge_groups({at("a.pdf", 3000), at("b10.pdf", 1000), at("b9.pdf", 1000)}, s, nullptr);
  // An assertion, as groups[0] below needs a group to be there.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files, (std::vector<fs::path>{dir / "b9.pdf", dir / "b10.pdf", dir / "a.pdf"}));
}

TEST(MergeAddPaths, FixtureTrees) {
  // In a row, each inner list of paths is one add_paths call, and the counts are those of the last
  // call: adding F twice expects {0, 2, 0}, two duplicates, without the two files added at first.
  // A file already in the queued group is a duplicate when that group is extended, while a new
  // group keeps a path that was given twice.
  const std::vector<AddPathsRow> rows = {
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
  // The factory is passed, not a finished object, so hooks can be made anew for an engine.
  expect_add_paths_rows(rows, make_merge_hooks);
}

TEST(MergeAddPaths, SingleAfterEveryGroupFinishedMakesANewGroup) {
  TestEngine t({.tool = ToolId::merge, .hooks = make_merge_hooks});
  write_file(t.dir / "a.pdf", kPdf);
  write_file(t.dir / "b.pdf", kPdf);
  ASSERT_EQ(t.engine->add_paths({t.dir / "a.pdf"}).added, 1u);
  {
    // The job is changed directly in the engine's shared state, so the mutex is held; the braces
    // release it before add_paths is called again.
    std::lock_guard lock(t.engine->mutex);
    // Set by hand in place of a worker run. A done group can't be extended, so the next file has
    // to start group 2.
    t.engine->inner.jobs.find(1)->status = JobStatus::done;
  }
  EXPECT_EQ(t.engine->add_paths({t.dir / "b.pdf"}), (AddResult{1, 0, 0}));
  Job g = t.job(2);
  EXPECT_EQ(g.name, "Merged");
  EXPECT_EQ(g.inputs, (std::vector<fs::path>{t.dir / "b.pdf"}));
  // The finished group with exactly these files makes them duplicates.
  EXPECT_EQ(t.engine->add_paths({t.dir / "a.pdf"}).added, 1u);  // extends queued group 2
  // a.pdf joined b.pdf in the queued group 2, although the finished group 1 holds it as well.
  EXPECT_EQ(t.job(2).inputs.size(), 2u);
}

}  // namespace
}  // namespace keslo::testing
