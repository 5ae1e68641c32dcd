#include "output/output_commit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TrashDirEnv {
 public:
  explicit TrashDirEnv(const std::optional<fs::path>& dir) {
    if (dir) ::setenv("VRM_TRASH_DIR", dir->c_str(), 1);
    else ::unsetenv("VRM_TRASH_DIR");
  }
  ~TrashDirEnv() { ::unsetenv("VRM_TRASH_DIR"); }
};

OutputPlan single(const fs::path& final_path, const fs::path& partial) {
  OutputPlan plan;
  plan.output = final_path;
  plan.outputs = {{final_path, partial, false}};
  return plan;
}

TEST(OutputCommit, SingleOutputReplacesAnExistingFileInOneStep) {
  TempDir t;
  write_file(t / "report_compressed.pdf", "old");
  write_file(t / ".report_compressed.1.vrm-partial.pdf", "new");
  auto plan = single(t / "report_compressed.pdf", t / ".report_compressed.1.vrm-partial.pdf");
  CommitResult r = commit_outputs(plan, t / "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"report_compressed.pdf"}));
  EXPECT_EQ(read_file(t / "report_compressed.pdf"), "new");
}

TEST(OutputCommit, CheckedPartialsBeforeAnythingMoves) {
  TempDir t;
  write_file(t / "report.pdf", "input");
  write_file(t / ".r.1.vrm-partial.pdf", "");
  TrashDirEnv trash(t / "trash");
  auto empty = single(t / "report.pdf", t / ".r.1.vrm-partial.pdf");
  empty.replaces_input = true;
  CommitResult r = commit_outputs(empty, t / "report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the worker produced an empty file");
  EXPECT_EQ(read_file(t / "report.pdf"), "input");  // the original stayed

  auto missing = single(t / "out.pdf", t / ".gone.1.vrm-partial.pdf");
  r = commit_outputs(missing, t / "report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the worker reported success but its output is missing: No such file or directory");

  // A sidecar the worker did not write is no error; a scratch path goes first.
  write_file(t / ".o.2.vrm-partial.pdf", "pdf");
  write_file(t / "scratch.vrm-partial", "tmp");
  OutputPlan with_sidecar = single(t / "o.pdf", t / ".o.2.vrm-partial.pdf");
  with_sidecar.outputs.push_back({t / "o.txt", t / ".o.2.vrm-partial.txt", true});
  with_sidecar.scratch = t / "scratch.vrm-partial";
  r = commit_outputs(with_sidecar, t / "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(t / "o.pdf"), "pdf");
  EXPECT_FALSE(fs::exists(t / "o.txt"));
  EXPECT_FALSE(fs::exists(t / "scratch.vrm-partial"));
}

TEST(OutputCommit, TwoOutputsOverExistingFilesLeaveNoSetAsideCopies) {
  TempDir t;
  write_file(t / "r_ocr.pdf", "old pdf");
  write_file(t / "r_ocr.txt", "old unredacted text");
  write_file(t / ".r_ocr.4.vrm-partial.pdf", "new pdf");
  write_file(t / ".r_ocr.4.vrm-partial.txt", "new text");
  OutputPlan plan = single(t / "r_ocr.pdf", t / ".r_ocr.4.vrm-partial.pdf");
  plan.outputs.push_back({t / "r_ocr.txt", t / ".r_ocr.4.vrm-partial.txt", true});
  CommitResult r = commit_outputs(plan, t / "r.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"r_ocr.pdf", "r_ocr.txt"}));
  EXPECT_EQ(read_file(t / "r_ocr.pdf"), "new pdf");
  EXPECT_EQ(read_file(t / "r_ocr.txt"), "new text");
}

TEST(OutputCommit, FailedSecondMoveLeavesEverythingAsItWas) {
  TempDir t;
  write_file(t / "out/a.pdf", "old a");
  write_file(t / ".a.5.vrm-partial.pdf", "new a");
  write_file(t / "blocker", "a file where a folder should be");
  write_file(t / ".b.5.vrm-partial.pdf", "new b");
  // The first output replaces an existing file, which must come back; the folder the commit
  // creates must go again.
  OutputPlan plan;
  plan.output = t / "out/a.pdf";
  plan.output_dir = t / "out/new";
  plan.outputs = {{t / "out/a.pdf", t / ".a.5.vrm-partial.pdf", false},
                  {t / "blocker/b.pdf", t / ".b.5.vrm-partial.pdf", false}};

  CommitResult r = commit_outputs(plan, t / "in.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not move output into place: Not a directory");
  EXPECT_EQ(read_file(t / "out/a.pdf"), "old a");
  EXPECT_EQ(read_file(t / ".a.5.vrm-partial.pdf"), "new a");
  EXPECT_EQ(read_file(t / ".b.5.vrm-partial.pdf"), "new b");
  EXPECT_EQ(names_in(t / "out"), (std::vector<std::string>{"a.pdf"}));  // output_dir removed again
  EXPECT_EQ(names_in(t.path()),
            (std::vector<std::string>{".a.5.vrm-partial.pdf", ".b.5.vrm-partial.pdf", "blocker", "out"}));
}

TEST(OutputCommit, PartialFolderIsMovedOutAndRemoved) {
  TempDir t;
  write_file(t / ".parts.9.vrm-partial/p1.pdf", "1");
  write_file(t / ".parts.9.vrm-partial/p2.pdf", "2");
  write_file(t / ".parts.9.vrm-partial/left-over.log", "log");
  OutputPlan plan;
  plan.partial_dir = t / ".parts.9.vrm-partial";
  plan.output_dir = t / "parts";
  plan.output = t / "parts/p1.pdf";
  plan.outputs = {{t / "parts/p1.pdf", t / ".parts.9.vrm-partial/p1.pdf", false},
                  {t / "parts/p2.pdf", t / ".parts.9.vrm-partial/p2.pdf", false}};
  EXPECT_EQ(partial_paths(plan), (std::vector<fs::path>{t / ".parts.9.vrm-partial"}));
  CommitResult r = commit_outputs(plan, t / "in.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"parts"}));
  EXPECT_EQ(names_in(t / "parts"), (std::vector<std::string>{"p1.pdf", "p2.pdf"}));
}

TEST(OutputCommit, ReplaceMovesTheOriginalToTheTrashFolder) {
  TempDir t;
  write_file(t / "w/report.pdf", "original");
  write_file(t / "w/.report.1.vrm-partial.pdf", "smaller");
  TrashDirEnv trash(t / "trash/nested");
  auto plan = single(t / "w/report.pdf", t / "w/.report.1.vrm-partial.pdf");
  plan.replaces_input = true;
  CommitResult r = commit_outputs(plan, t / "w/report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(read_file(t / "w/report.pdf"), "smaller");
  auto trashed = names_in(t / "trash/nested");
  ASSERT_EQ(trashed.size(), 1u);
  // "{nanoseconds since 1970}-report.pdf"
  const std::string ns = trashed[0].substr(0, trashed[0].find('-'));
  EXPECT_EQ(trashed[0], ns + "-report.pdf");
  EXPECT_EQ(ns.size(), 19u);
  EXPECT_EQ(ns.find_first_not_of("0123456789"), std::string::npos) << trashed[0];
  EXPECT_EQ(read_file(t / "trash/nested" / trashed[0]), "original");
}

TEST(OutputCommit, ReplaceBacksTheOriginalUpWhenTheTrashFails) {
  TempDir t;
  write_file(t / "w/report.pdf", "original");
  write_file(t / "w/report.original.pdf", "an earlier backup");
  write_file(t / "w/.report.1.vrm-partial.pdf", "smaller");
  write_file(t / "not-a-folder");
  TrashDirEnv trash(t / "not-a-folder/trash");
  auto plan = single(t / "w/report.pdf", t / "w/.report.1.vrm-partial.pdf");
  plan.replaces_input = true;
  CommitResult r = commit_outputs(plan, t / "w/report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Trash unavailable (Not a directory); original kept as report.original (1).pdf");
  EXPECT_EQ(read_file(t / "w/report.pdf"), "smaller");
  EXPECT_EQ(read_file(t / "w/report.original (1).pdf"), "original");
  EXPECT_EQ(read_file(t / "w/report.original.pdf"), "an earlier backup");

  // Every backup name taken: nothing moves.
  write_file(t / "w/.report.2.vrm-partial.pdf", "again");
  for (int n = 2; n <= 999; ++n) write_file(t / "w" / ("report.original (" + std::to_string(n) + ").pdf"));
  auto again = single(t / "w/report.pdf", t / "w/.report.2.vrm-partial.pdf");
  again.replaces_input = true;
  r = commit_outputs(again, t / "w/report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not back up original");
  EXPECT_EQ(read_file(t / "w/report.pdf"), "smaller");
}

TEST(OutputCommit, ReplaceWithAVanishedInputJustPlacesTheOutput) {
  TempDir t;
  write_file(t / ".report.1.vrm-partial.pdf", "new");
  TrashDirEnv trash(t / "trash");
  auto plan = single(t / "report.pdf", t / ".report.1.vrm-partial.pdf");
  plan.replaces_input = true;
  CommitResult r = commit_outputs(plan, t / "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(t / "report.pdf"), "new");
  EXPECT_FALSE(fs::exists(t / "trash"));
}

TEST(OutputCommit, OutputFolderLinkedToTheInputsFolderKeepsTheOriginal) {
  // Overwrite policy, output folder = a link to the input's folder: the mirrored path is the
  // input under another name, and must not be written over.
  TempDir t;
  write_file(t / "docs/report.pdf", "original");
  fs::create_directory_symlink(t / "docs", t / "linked");
  Job job;
  job.id = 8;
  job.input = t / "docs/report.pdf";
  job.baseDir = t / "docs";
  OutputSettings s = OutputSettings::defaults(ToolId::compress);
  s.outputMode = OutputMode::folder;
  s.outputDir = t / "linked";
  s.conflict = ConflictPolicy::overwrite;
  auto planned = plan_outputs(job, s, output_spec(ToolId::compress), false, {});
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(planned));
  const OutputPlan& plan = std::get<OutputPlan>(planned);
  ASSERT_TRUE(create_output_dirs(plan).ok());
  write_file(plan.outputs[0].partial, "compressed");
  CommitResult r = commit_outputs(plan, job.input);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(t / "docs/report.pdf"), "original");
  EXPECT_EQ(read_file(t / "docs/report_compressed.pdf"), "compressed");
}

TEST(OutputCommit, PartialDeletionTouchesOnlyMarkedPaths) {
  TempDir t;
  write_file(t / "keep.pdf", "user file");
  write_file(t / ".k.1.vrm-partial.pdf", "partial");
  write_file(t / ".dir.1.vrm-partial/inner/x.pdf", "deep");
  write_file(t / "tmp/scratch.1.vrm-partial", "scratch");
  OutputPlan plan;
  plan.outputs = {{t / "keep-final.pdf", t / "keep.pdf", false},
                  {t / "k.pdf", t / ".k.1.vrm-partial.pdf", false},
                  {t / "d.pdf", t / ".dir.1.vrm-partial", false}};
  plan.scratch = t / "tmp/scratch.1.vrm-partial";
  remove_job_partials(plan);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"keep.pdf", "tmp"}));
  EXPECT_TRUE(names_in(t / "tmp").empty());
  EXPECT_EQ(read_file(t / "keep.pdf"), "user file");
}

TEST(OutputCommit, CreateOutputDirsClearsLeftoversFirst) {
  TempDir t;
  write_file(t / "out/a/.r.3.vrm-partial.pdf", "from an earlier attempt");
  auto plan = single(t / "out/a/r.pdf", t / "out/a/.r.3.vrm-partial.pdf");
  ASSERT_TRUE(create_output_dirs(plan).ok());
  EXPECT_TRUE(fs::is_directory(t / "out/a"));
  EXPECT_FALSE(fs::exists(t / "out/a/.r.3.vrm-partial.pdf"));

  write_file(t / "file");
  auto blocked = single(t / "file/sub/r.pdf", t / "file/sub/.r.3.vrm-partial.pdf");
  Status s = create_output_dirs(blocked);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory");
}

}  // namespace
}  // namespace keslo
