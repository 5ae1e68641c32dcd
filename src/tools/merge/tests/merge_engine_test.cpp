/*
 * Drives merge groups through an engine built by the shared test fixture, with scripted worker
 * replies and files in a temporary folder. The first test runs two groups to their end and reads
 * back message, output, request and error; the second calls the group operations on the engine
 * itself and looks at the jobs afterwards.
 */
#include <gtest/gtest.h>

#include "tools/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

class MergeEngine : public ToolEngineTest {
 protected:
  // `files` must not be empty, since its first entry becomes the input.
  Job group(std::uint64_t id, std::vector<fs::path> files) {
    Job g;
    g.id = id;
    g.inputs = std::move(files);
    g.input = g.inputs.front();
    g.name = "Merged";
    g.baseDir = dir.path();
    return g;
  }
};

TEST_F(MergeEngine, TheMessageComesFromTheExtrasAndAnAliasedSourceIsNeverTheOutput) {
  const fs::path a = pdf("in/a.pdf"), b = pdf("in/b.pdf"), c = pdf("in/c.pdf"), d = pdf("in/d.pdf");
  // Gives d.pdf a second path whose text differs, so comparing paths alone would not link it to
  // the source.
  fs::create_directory_symlink(dir.path() / "in", dir.path() / "alias");
  script("a.pdf", json::array({{{"write", "output"}},
                               {{"done", 0}, {"extra", {{"fileCount", 2}, {"pageCount", 7}, {"fieldsRenamed", 1}}}}}));
  Job aliased = group(2, {c, d});
  aliased.target = dir.path() / "alias" / "d.pdf";
  auto merge = make_engine_with_jobs(ToolId::merge, {group(1, {a, b}), aliased},
                                     [](ToolSettings& s) { s.output.conflict = ConflictPolicy::overwrite; });
  ASSERT_TRUE(merge->start().ok());
  ASSERT_TRUE(wait_finished(*merge, 1));
  ASSERT_TRUE(wait_finished(*merge, 2));

  Job one = job(*merge, 1);
  EXPECT_EQ(one.status, JobStatus::done);
  EXPECT_EQ(one.message, "2 files, 7 pages · 1 form fields renamed");
  EXPECT_EQ(one.output, dir.path() / "in" / "Merged.pdf");
  EXPECT_EQ(request("a.pdf").at("inputs"), json({a.native(), b.native()}));

  Job two = job(*merge, 2);
  EXPECT_EQ(two.status, JobStatus::failed);
  EXPECT_EQ(two.errorKind, JobErrorKind::output_error);
  EXPECT_EQ(two.message, "The output would overwrite one of its sources");
  std::ifstream source(d);
  // The source still has its first content, so the failed job wrote nothing over it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(source), {}), "%PDF-1.4\n");
}

TEST_F(MergeEngine, GroupOperationsGoThroughTheEngine) {
  auto merge = make_engine_with_jobs(ToolId::merge, {group(1, {pdf("a.pdf"), pdf("b.pdf")})});
  ASSERT_TRUE(merge->merge_reorder(1, {dir.path() / "b.pdf", dir.path() / "a.pdf"}).ok());
  EXPECT_EQ(job(*merge, 1).input, dir.path() / "b.pdf");
  Status st = merge->merge_reorder(1, {dir.path() / "zzz.pdf"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), (dir.path() / "zzz.pdf").native() + " isn't in this group");
  ASSERT_TRUE(merge->merge_move(1, std::nullopt, {dir.path() / "a.pdf"}).ok());
  // The engine held group 1, so the moved file lands in a new group with id 2.
  EXPECT_EQ(job(*merge, 2).inputs, std::vector<fs::path>{dir.path() / "a.pdf"});
  EXPECT_EQ(merge->merge_set_output(9, std::nullopt).error(), "No such group");
}

}  // namespace
}  // namespace keslo
