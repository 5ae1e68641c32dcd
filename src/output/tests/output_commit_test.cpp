/*
 * Runs the commit step against real files: a test writes the partials in the worker's place, calls
 * commit_outputs, then lists the folder and reads the files back. Most plans are built by hand to
 * reach one situation; two tests go through plan_outputs and create_output_dirs first. Whole
 * folders are compared where it matters, so a temporary left behind fails a test just as a wrong
 * output does. The commits in replace mode depend on process-wide state, the environment variable
 * VRM_TRASH_DIR, which TrashDirEnv holds for the length of a scope. Failure texts are compared
 * word for word, the system's own error wording included.
 */
#include "output/output_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Lists one level, hidden names included, so a forgotten partial shows up. Directory iteration has
// no fixed order; sorting makes the list comparable, and puts names that start with "." before
// those that start with a letter.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Points VRM_TRASH_DIR at a folder for one scope. The destructor clears the variable instead of
// restoring an earlier value, so two of these must not overlap in time.
class TrashDirEnv {
 public:
  // Without a folder the variable is removed, which differs from setting it empty. setenv copies
  // the text and, with 1 as its last argument, replaces a value already there, so `dir` need not
  // outlive the call.
  explicit TrashDirEnv(const std::optional<fs::path>& dir) {
    if (dir) ::setenv("VRM_TRASH_DIR", dir->c_str(), 1);
    else ::unsetenv("VRM_TRASH_DIR");
  }
  // The environment outlives the test; without this a later test in the same process would inherit
  // a trash path in a deleted folder.
  ~TrashDirEnv() { ::unsetenv("VRM_TRASH_DIR"); }
};

// A plan with one required output. `output` and the path of the first entry must name the same
// file, so both are set from one argument. The job id stays 0 and replace mode stays off until a
// test changes them.
OutputPlan single(const fs::path& final_path, const fs::path& partial) {
  OutputPlan plan;
  plan.output = final_path;
  plan.outputs = {{final_path, partial, false}};
  return plan;
}

// The listing must hold the final name alone: the partial was moved rather than copied, and no
// set-aside of the old file remains.
TEST(OutputCommit, SingleOutputReplacesAnExistingFileInOneStep) {
  TempDir t;
  write_file(t / "report_compressed.pdf", "old");
  write_file(t / ".report_compressed.1.vrm-partial.pdf", "new");
  auto plan = single(t / "report_compressed.pdf", t / ".report_compressed.1.vrm-partial.pdf");
  CommitResult r = commit_outputs(plan, t / "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  // A successful result carries an optional notice; nullopt means there is nothing to tell.
  // ReplaceBacksTheOriginalUpWhenTheTrashFails shows the other case.
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"report_compressed.pdf"}));
  EXPECT_EQ(read_file(t / "report_compressed.pdf"), "new");
}

// Three commits in one folder: an empty partial, a missing one, and a missing one that is allowed
// to be missing.
TEST(OutputCommit, CheckedPartialsBeforeAnythingMoves) {
  TempDir t;
  write_file(t / "report.pdf", "input");
  write_file(t / ".r.1.vrm-partial.pdf", "");
  TrashDirEnv trash(t / "trash");
  auto empty = single(t / "report.pdf", t / ".r.1.vrm-partial.pdf");
  // Replace mode makes a late check visible: if the original were moved away before the partial's
  // size was looked at, report.pdf would no longer read "input" below.
  empty.replaces_input = true;
  CommitResult r = commit_outputs(empty, t / "report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the worker produced an empty file");
  EXPECT_EQ(read_file(t / "report.pdf"), "input");  // the original stayed

  // No file of this partial's name was ever written. The expected sentence ends in the system's
  // text for a path that does not exist.
  auto missing = single(t / "out.pdf", t / ".gone.1.vrm-partial.pdf");
  r = commit_outputs(missing, t / "report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the worker reported success but its output is missing: No such file or directory");

  // A sidecar the worker did not write is no error; a scratch path goes first.
  write_file(t / ".o.2.vrm-partial.pdf", "pdf");
  write_file(t / "scratch.vrm-partial", "tmp");
  OutputPlan with_sidecar = single(t / "o.pdf", t / ".o.2.vrm-partial.pdf");
  // The final `true` marks the sidecar, and is what makes its absence acceptable: the same absence
  // in a required output failed just above.
  with_sidecar.outputs.push_back({t / "o.txt", t / ".o.2.vrm-partial.txt", true});
  // The name carries the partial marker, which every path that is deleted as a temporary has to
  // have.
  with_sidecar.scratch = t / "scratch.vrm-partial";
  r = commit_outputs(with_sidecar, t / "report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(t / "o.pdf"), "pdf");
  EXPECT_FALSE(fs::exists(t / "o.txt"));
  EXPECT_FALSE(fs::exists(t / "scratch.vrm-partial"));
}

// With two outputs, one rename cannot cover the whole commit, so the old files have to be
// recoverable until both moves succeed. Afterwards the copies must go: with job id 0 they would
// show up in the listing as ".replaced.0.0.vrm-partial" and ".replaced.0.1.vrm-partial", still
// holding the old text.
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

// The undo path: a commit of several outputs either places them all or leaves the folders as they
// were.
TEST(OutputCommit, FailedSecondMoveLeavesEverythingAsItWas) {
  TempDir t;
  write_file(t / "out/a.pdf", "old a");
  write_file(t / ".a.5.vrm-partial.pdf", "new a");
  // As a regular file it cannot contain b.pdf, so the move to blocker/b.pdf fails with "Not a
  // directory" whatever the user's permissions are.
  write_file(t / "blocker", "a file where a folder should be");
  write_file(t / ".b.5.vrm-partial.pdf", "new b");
  // The first output replaces an existing file, which must come back; the folder the commit
  // creates must go again.
  OutputPlan plan;
  plan.output = t / "out/a.pdf";
  // Neither output lies in this folder, so it stays empty and the undo may remove it. out itself
  // existed before and has to stay.
  plan.output_dir = t / "out/new";
  plan.outputs = {{t / "out/a.pdf", t / ".a.5.vrm-partial.pdf", false},
                  {t / "blocker/b.pdf", t / ".b.5.vrm-partial.pdf", false}};

  CommitResult r = commit_outputs(plan, t / "in.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not move output into place: Not a directory");
  EXPECT_EQ(read_file(t / "out/a.pdf"), "old a");
  // The partials are back under their own names, not deleted: after a failed commit that is left
  // to the caller, which uses remove_job_partials as PlacementTable does.
  EXPECT_EQ(read_file(t / ".a.5.vrm-partial.pdf"), "new a");
  EXPECT_EQ(read_file(t / ".b.5.vrm-partial.pdf"), "new b");
  EXPECT_EQ(names_in(t / "out"), (std::vector<std::string>{"a.pdf"}));  // output_dir removed again
  EXPECT_EQ(names_in(t.path()),
            (std::vector<std::string>{".a.5.vrm-partial.pdf", ".b.5.vrm-partial.pdf", "blocker", "out"}));
}

// The shape of a job with many outputs: they are written into one marked folder and moved from
// there into a folder that the commit creates.
TEST(OutputCommit, PartialFolderIsMovedOutAndRemoved) {
  TempDir t;
  write_file(t / ".parts.9.vrm-partial/p1.pdf", "1");
  write_file(t / ".parts.9.vrm-partial/p2.pdf", "2");
  // A file the plan does not list. It must not reach parts, and it must not keep the partial
  // folder from being removed, so the removal has to take contents too.
  write_file(t / ".parts.9.vrm-partial/left-over.log", "log");
  OutputPlan plan;
  plan.partial_dir = t / ".parts.9.vrm-partial";
  plan.output_dir = t / "parts";
  plan.output = t / "parts/p1.pdf";
  plan.outputs = {{t / "parts/p1.pdf", t / ".parts.9.vrm-partial/p1.pdf", false},
                  {t / "parts/p2.pdf", t / ".parts.9.vrm-partial/p2.pdf", false}};
  // The folder stands for everything inside it: neither the two partials nor any set-aside names
  // are listed, unlike in SetAsideNamesHoldTheJobAndAreItsPartials.
  EXPECT_EQ(partial_paths(plan), (std::vector<fs::path>{t / ".parts.9.vrm-partial"}));
  CommitResult r = commit_outputs(plan, t / "in.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"parts"}));
  EXPECT_EQ(names_in(t / "parts"), (std::vector<std::string>{"p1.pdf", "p2.pdf"}));
}

// The final path and the input are the same file here, so the original has to leave its name
// before the smaller one can keep it.
TEST(OutputCommit, ReplaceMovesTheOriginalToTheTrashFolder) {
  TempDir t;
  write_file(t / "w/report.pdf", "original");
  write_file(t / "w/.report.1.vrm-partial.pdf", "smaller");
  // Neither trash nor nested exists yet; the commit has to create both levels.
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
  // The prefix ends at the first "-", so the original name follows unchanged, even if it held a
  // dash itself.
  EXPECT_EQ(trashed[0], ns + "-report.pdf");
  // Nanoseconds since 1970 have 19 digits from 2001 until 2286, so a count in microseconds or
  // seconds would fail here, as would a clock set far back.
  EXPECT_EQ(ns.size(), 19u);
  EXPECT_EQ(ns.find_first_not_of("0123456789"), std::string::npos) << trashed[0];
  EXPECT_EQ(read_file(t / "trash/nested" / trashed[0]), "original");
}

// When the Trash cannot take the original, the commit still succeeds but keeps the original beside
// the output and says so in its notice. Only when no backup name is free does it fail.
TEST(OutputCommit, ReplaceBacksTheOriginalUpWhenTheTrashFails) {
  TempDir t;
  write_file(t / "w/report.pdf", "original");
  // Takes the first backup name, so the search has to go on to "report.original (1).pdf" and leave
  // this file alone.
  write_file(t / "w/report.original.pdf", "an earlier backup");
  write_file(t / "w/.report.1.vrm-partial.pdf", "smaller");
  // A plain file in the place of the trash folder's parent: creating the folder below it fails,
  // and the reason appears in brackets in the notice.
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
  // The first commit used up "(1)" and the plain name was taken from the start, so with 2 to 999
  // every name up to "(999)" is gone. The search has to give up there instead of going on to
  // "(1000)".
  for (int n = 2; n <= 999; ++n) write_file(t / "w" / ("report.original (" + std::to_string(n) + ").pdf"));
  auto again = single(t / "w/report.pdf", t / "w/.report.2.vrm-partial.pdf");
  again.replaces_input = true;
  r = commit_outputs(again, t / "w/report.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not back up original");
  // The first commit's output is the input of the second, so "smaller" is now the original that
  // must not be lost.
  EXPECT_EQ(read_file(t / "w/report.pdf"), "smaller");
}

// An input that disappeared while the job ran is no error in replace mode. There is nothing to
// keep, so the trash folder is not even created.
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
  // The mirrored path is linked/report.pdf, which names the same file as docs/report.pdf. The plan
  // therefore moves to the suffixed name, report_compressed.pdf, even though the policy is to
  // overwrite.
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

// Everything under `dir`, sorted: "name=content" for files, "name/" for folders.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Relative names keep the random temporary folder out of the expected lists.
    const std::string rel = fs::relative(e.path(), dir).string();
    out.push_back(e.is_directory() ? rel + "/" : rel + "=" + read_file(e.path()));
  }
  // Byte order, which the expected lists must follow: a space sorts before ".", so "scan_ocr
  // (1).pdf" comes before "scan_ocr.txt".
  std::sort(out.begin(), out.end());
  return out;
}

// An OCR job with its text sidecar, placed as the scheduler and the runner place it: planned,
// its folders made, its partials written by the "worker", committed, and its partials deleted
// when the commit failed. Job 7's input is w/scan.pdf; the Trash is the folder "trash".
TEST(OutputCommit, PlacementTable) {
  // scan.pdf is written for every case and so is missing from `before`, but `after` must name
  // everything in w/, scan.pdf included. `trashed` uses the same "name=content" form, without the
  // time prefix.
  struct Case {
    const char* name;
    OutputMode mode;
    ConflictPolicy conflict;
    std::vector<std::string> before;  // "name=content" files and "name/" folders in w/
    std::string expect;               // "done", "skip:<file name>" or "failed:<sentence>" (T: the folder)
    std::vector<std::string> after;   // w/ afterwards, as tree() lists it
    std::vector<std::string> trashed;
  };
  using M = OutputMode;
  using C = ConflictPolicy;
  // How the pair rule plays out: under rename, scan_ocr.pdf is free but scan_ocr.txt is taken, so
  // both become "scan_ocr (1)". In replace mode the main name is fixed to scan.pdf, so the sidecar
  // cannot move on and the job is skipped. The failure cases block one path, with a folder where a
  // file should go or with the name ".scan.7.vrm-original.pdf" taken, and expect the earlier files
  // unchanged.
  const Case cases[] = {
      {"rename: a text file of the sidecar's name moves the pair on", M::suffix, C::rename, {"scan_ocr.txt=mine"},
       "done", {"scan.pdf=scan", "scan_ocr (1).pdf=new pdf", "scan_ocr (1).txt=new text", "scan_ocr.txt=mine"}, {}},
      {"skip: a text file of the sidecar's name skips the job", M::suffix, C::skip, {"scan_ocr.txt=mine"},
       "skip:scan_ocr.txt", {"scan.pdf=scan", "scan_ocr.txt=mine"}, {}},
      {"overwrite replaces the pair", M::suffix, C::overwrite, {"scan_ocr.pdf=old", "scan_ocr.txt=mine"}, "done",
       {"scan.pdf=scan", "scan_ocr.pdf=new pdf", "scan_ocr.txt=new text"}, {}},
      {"replace, skip: a text file beside the input skips the job", M::replace, C::skip, {"scan.txt=extracted"},
       "skip:scan.txt", {"scan.pdf=scan", "scan.txt=extracted"}, {}},
      {"replace, rename: the same, the input's name cannot move on", M::replace, C::rename, {"scan.txt=extracted"},
       "skip:scan.txt", {"scan.pdf=scan", "scan.txt=extracted"}, {}},
      {"replace: the original goes to the Trash once both outputs are in place", M::replace, C::overwrite, {},
       "done", {"scan.pdf=new pdf", "scan.txt=new text"}, {"scan.pdf=scan"}},
      {"replace: an original a crash left aside is never written over", M::replace, C::overwrite,
       {".scan.7.vrm-original.pdf=earlier original"}, "failed:Could not replace T/scan.pdf: File exists",
       {".scan.7.vrm-original.pdf=earlier original", "scan.pdf=scan"}, {}},
      {"replace: a failed placement leaves the original in its folder", M::replace, C::overwrite,
       {"scan.txt/", "scan.txt/notes=keep"}, "failed:Could not replace T/scan.txt: Is a directory",
       {"scan.pdf=scan", "scan.txt/", "scan.txt/notes=keep"}, {}},
      {"overwrite never replaces a folder", M::suffix, C::overwrite,
       {"scan_ocr.pdf=old", "scan_ocr.txt/", "scan_ocr.txt/notes=keep"},
       "failed:Could not replace T/scan_ocr.txt: Is a directory",
       {"scan.pdf=scan", "scan_ocr.pdf=old", "scan_ocr.txt/", "scan_ocr.txt/notes=keep"}, {}},
      {"a leftover set-aside of another job is no obstacle", M::suffix, C::overwrite,
       {"scan_ocr.pdf=old", ".replaced.0.vrm-partial/", ".replaced.0.vrm-partial/x=left"}, "done",
       {".replaced.0.vrm-partial/", ".replaced.0.vrm-partial/x=left", "scan.pdf=scan", "scan_ocr.pdf=new pdf",
        "scan_ocr.txt=new text"},
       {}},
      {"this job's set-aside left by a crash goes before it runs", M::suffix, C::overwrite,
       {"scan_ocr.pdf=old", ".replaced.7.0.vrm-partial=crash leftover"}, "done",
       {"scan.pdf=scan", "scan_ocr.pdf=new pdf", "scan_ocr.txt=new text"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path w = t / "w";
    write_file(w / "scan.pdf", "scan");
    for (const std::string& e : c.before) {
      if (e.ends_with("/")) {
        fs::create_directories(w / e);
      } else {
        // Splits at the first "=": "scan_ocr.txt=mine" becomes the file scan_ocr.txt with the
        // content "mine".
        write_file(w / e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
      }
    }
    TrashDirEnv trash(t / "trash");
    Job job;
    // The table spells this number out in ".scan.7.vrm-original.pdf" and
    // ".replaced.7.0.vrm-partial"; change them together.
    job.id = 7;
    job.input = w / "scan.pdf";
    job.baseDir = w;
    OutputSettings s = OutputSettings::defaults(ToolId::ocr);
    s.outputMode = c.mode;
    s.conflict = c.conflict;

    std::string got;
    // The sidecar is wanted and nothing is reserved, so a conflict can come only from files on
    // disk.
    PlanResult planned = plan_outputs(job, s, output_spec(ToolId::ocr), true, {});
    if (auto* skip = std::get_if<OutputSkip>(&planned)) {
      got = "skip:" + skip->existing.filename().string();
    } else {
      ASSERT_TRUE(std::holds_alternative<OutputPlan>(planned));
      const OutputPlan& plan = std::get<OutputPlan>(planned);
      // Has to come before the partials are written, since it clears whatever already lies at the
      // job's temporary paths. That is also what removes ".replaced.7.0.vrm-partial" in the last
      // case.
      ASSERT_TRUE(create_output_dirs(plan).ok());
      write_file(plan.outputs[0].partial, "new pdf");
      write_file(plan.outputs[1].partial, "new text");
      CommitResult r = commit_outputs(plan, job.input);
      if (r) {
        got = "done";
      } else {
        got = "failed:" + r.error();
        // The failed commit keeps the partials, so without this step `after` would also list names
        // such as ".scan.7.vrm-partial.pdf".
        remove_job_partials(plan);
      }
    }
    std::string expect = c.expect;
    // Replaces the letter alone and keeps the slash: "T/scan.pdf" becomes the full path of
    // scan.pdf in w/. T here is w/, not the temporary folder around it.
    if (auto at = expect.find("T/"); at != std::string::npos) expect.replace(at, 1, w.string());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(tree(w), c.after);
    std::vector<std::string> trashed;
    // The folder appears only once an original was moved there, so its absence counts as an empty
    // list.
    if (fs::exists(t / "trash")) {
      for (std::string e : tree(t / "trash")) trashed.push_back(e.substr(e.find('-') + 1));
    }
    EXPECT_EQ(trashed, c.trashed);
  }
}

// Works on names alone and touches no disk. The number after the job id is the output's position
// in the plan, and a name is listed for each output whether or not anything was set aside, so
// leftovers of a crash can be found from the plan alone.
TEST(OutputCommit, SetAsideNamesHoldTheJobAndAreItsPartials) {
  OutputPlan plan;
  plan.job_id = 12;
  plan.outputs = {{"/w/a_ocr.pdf", "/w/.a_ocr.12.vrm-partial.pdf", false},
                  {"/w/a_ocr.txt", "/w/.a_ocr.12.vrm-partial.txt", true}};
  plan.scratch = "/tmp/vrm-1-12-5.vrm-partial";
  EXPECT_EQ(partial_paths(plan),
            (std::vector<fs::path>{"/w/.a_ocr.12.vrm-partial.pdf", "/w/.a_ocr.12.vrm-partial.txt",
                                   "/w/.replaced.12.0.vrm-partial", "/w/.replaced.12.1.vrm-partial",
                                   "/tmp/vrm-1-12-5.vrm-partial"}));
  // The original a replace-mode commit keeps aside is the user's file, not a partial.
  EXPECT_EQ(set_aside_original_path("/w/a.pdf", 12), "/w/.a.12.vrm-original.pdf");
}

TEST(OutputCommit, PartialDeletionTouchesOnlyMarkedPaths) {
  TempDir t;
  // The plan below wrongly calls this file a partial. Its name lacks the marker, so it has to
  // survive.
  write_file(t / "keep.pdf", "user file");
  write_file(t / ".k.1.vrm-partial.pdf", "partial");
  // The marker is on the folder, so the whole tree goes, though neither inner nor x.pdf is marked
  // itself.
  write_file(t / ".dir.1.vrm-partial/inner/x.pdf", "deep");
  write_file(t / "tmp/scratch.1.vrm-partial", "scratch");
  OutputPlan plan;
  plan.outputs = {{t / "keep-final.pdf", t / "keep.pdf", false},
                  {t / "k.pdf", t / ".k.1.vrm-partial.pdf", false},
                  {t / "d.pdf", t / ".dir.1.vrm-partial", false}};
  plan.scratch = t / "tmp/scratch.1.vrm-partial";
  remove_job_partials(plan);
  // tmp stays as well: removing the scratch path does not remove the folder around it.
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"keep.pdf", "tmp"}));
  EXPECT_TRUE(names_in(t / "tmp").empty());
  EXPECT_EQ(read_file(t / "keep.pdf"), "user file");
}

TEST(OutputCommit, CreateOutputDirsClearsLeftoversFirst) {
  TempDir t;
  // The same job id gives the same partial name on a second attempt, so an old partial could
  // otherwise be taken for the new worker's output.
  write_file(t / "out/a/.r.3.vrm-partial.pdf", "from an earlier attempt");
  auto plan = single(t / "out/a/r.pdf", t / "out/a/.r.3.vrm-partial.pdf");
  ASSERT_TRUE(create_output_dirs(plan).ok());
  EXPECT_TRUE(fs::is_directory(t / "out/a"));
  EXPECT_FALSE(fs::exists(t / "out/a/.r.3.vrm-partial.pdf"));

  // A file where a parent folder is needed. The error is the bare system text, without the
  // sentence that commit_outputs puts before it.
  write_file(t / "file");
  auto blocked = single(t / "file/sub/r.pdf", t / "file/sub/.r.3.vrm-partial.pdf");
  Status s = create_output_dirs(blocked);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory");
}

}  // namespace
}  // namespace keslo
