/*
 * Checks the merge functions directly, without a running engine or worker. Group operations work
 * on a hand-filled EngineInner, and the result is compared as text made by describe(). Planning
 * needs real files, so its fixture builds a small folder tree, and the request test feeds on the
 * plan made just before it. Bands and outcomes are checked from plain values.
 */
#include "tools/merge/merge_tool.h"

#include <unistd.h>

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
using Paths = std::vector<fs::path>;

Job group(std::uint64_t id, Paths files, JobStatus status = JobStatus::queued) {
  Job j;
  j.id = id;
  // Read before the next line moves `files` away. An empty list gives an empty input instead of
  // reading a first entry that isn't there.
  j.input = files.empty() ? fs::path() : files.front();
  j.inputs = std::move(files);
  j.name = "G" + std::to_string(id);
  // A fixed base that matches none of the files' folders, so a new group that has it can only have
  // copied it from its source.
  j.baseDir = "/base";
  j.status = status;
  return j;
}

// The groups as "id:name:status:file,file" in queue order.
std::vector<std::string> describe(const EngineInner& in) {
  std::vector<std::string> out;
  for (const Job& j : in.jobs) {
    // A group without a name shows as "-".
    std::string s = std::to_string(j.id) + ":" + j.name.value_or("-") + ":" + std::string(name_of(j.status)) + ":";
    for (std::size_t i = 0; i < j.inputs.size(); ++i) s += (i ? "," : "") + j.inputs[i].filename().native();
    // Adds a mark when `input` isn't the first of `inputs`. No expected text has the mark, so each
    // comparison also checks that the operations keep the two in step.
    if (j.input != (j.inputs.empty() ? fs::path() : j.inputs.front())) s += "!input";
    out.push_back(s);
  }
  return out;
}

TEST(MergeGroups, OperationsTable) {
  // One operation with the state it should leave: the groups as text and the ids recorded as
  // removed. Changing the files of a done group puts it back to queued, as when x.pdf leaves group
  // 2 and "2:G2:queued:y.pdf" stays. Emptying a group takes it off the list and records its id.
  // Paths such as "/a//b.pdf" match the group's file, and the group's own spelling stays.
  struct Case {
    const char* what;
    std::function<Status(EngineInner&)> op;
    std::string sentence;  // empty: success
    std::vector<std::string> groups;
    std::vector<std::uint64_t> removed;
  } cases[] = {
      {"reorder reverses", [](EngineInner& in) { return merge_reorder(in, 1, {"/a/c.pdf", "/a/b.pdf", "/a/a.pdf"}); },
       "", {"1:G1:queued:c.pdf,b.pdf,a.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"reorder drops repeats and leaves out what is not listed",
       [](EngineInner& in) { return merge_reorder(in, 1, {"/a/b.pdf", "/a//b.pdf", "/a/./a.pdf"}); },
       "", {"1:G1:queued:b.pdf,a.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"reorder to nothing removes the group", [](EngineInner& in) { return merge_reorder(in, 1, {}); },
       "", {"2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {1}},
      {"reorder with a stranger", [](EngineInner& in) { return merge_reorder(in, 1, {"/a/b.pdf", "/z.pdf"}); },
       "/z.pdf isn't in this group", {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"reorder of a running group", [](EngineInner& in) { return merge_reorder(in, 3, {"/r/r.pdf"}); },
       "Can't change a group while it is being merged",
       {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"unknown group", [](EngineInner& in) { return merge_set_output(in, 9, fs::path("/o.pdf")); },
       "No such group", {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"move two of a done group to a new group", [](EngineInner& in) { return merge_move(in, 2, std::nullopt, {"/x/y.pdf", "/x/x.pdf"}); },
       "", {"1:G1:queued:a.pdf,b.pdf,c.pdf", "3:G3:running:r.pdf", "4:Merged:queued:x.pdf,y.pdf"}, {2}},
      {"move one into another group, no file twice",
       [](EngineInner& in) { return merge_move(in, 2, 1, {"/x/x.pdf"}); },
       "", {"1:G1:queued:a.pdf,b.pdf,c.pdf,x.pdf", "2:G2:queued:y.pdf", "3:G3:running:r.pdf"}, {}},
      {"move into a running group changes neither", [](EngineInner& in) { return merge_move(in, 2, 3, {"/x/x.pdf"}); },
       "Can't change a group while it is being merged",
       {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"move nothing: not even the target is looked at", [](EngineInner& in) { return merge_move(in, 2, 9, {"/z.pdf"}); },
       "", {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
      {"move within the same group changes nothing", [](EngineInner& in) { return merge_move(in, 1, 1, {"/a/a.pdf"}); },
       "", {"1:G1:queued:a.pdf,b.pdf,c.pdf", "2:G2:done:x.pdf,y.pdf", "3:G3:running:r.pdf"}, {}},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so that none sees the changes of another: group 1 queued, group
    // 2 done and group 3 running, which is the one that must refuse changes.
    EngineInner in;
    in.jobs.push_back(group(1, {"/a/a.pdf", "/a/b.pdf", "/a/c.pdf"}));
    in.jobs.push_back(group(2, {"/x/x.pdf", "/x/y.pdf"}, JobStatus::done));
    in.jobs.push_back(group(3, {"/r/r.pdf"}, JobStatus::running));
    // The next free id, so a group made by a move shows as "4:Merged".
    in.next_id = 4;
    Status st = c.op(in);
    EXPECT_EQ(st.ok() ? std::string() : st.error(), c.sentence) << c.what;
    EXPECT_EQ(describe(in), c.groups) << c.what;
    EXPECT_EQ(in.removed, c.removed) << c.what;
    if (!c.sentence.empty()) {
      // A refused operation must not mark the queue as changed either, which the text from
      // describe() wouldn't show.
      EXPECT_FALSE(in.queue_dirty) << c.what;
    }
  }
}

TEST(MergeGroups, MoveOfADoneGroupsFilesToANewGroupKeepsTheSourcesBase) {
  EngineInner in;
  in.jobs.push_back(group(2, {"/x/x.pdf", "/x/y.pdf", "/x/z.pdf"}, JobStatus::done));
  // Not the successor of id 2, so the new group's id has to come from this counter.
  in.next_id = 7;
  // z.pdf is named first, yet the new group gets x.pdf, z.pdf: the source group's order counts.
  ASSERT_TRUE(merge_move(in, 2, std::nullopt, {"/x/z.pdf", "/x/x.pdf"}).ok());
  EXPECT_EQ(describe(in), (std::vector<std::string>{"2:G2:queued:y.pdf", "7:Merged:queued:x.pdf,z.pdf"}));
  const Job* made = in.jobs.find(7);
  EXPECT_EQ(made->baseDir, "/base");
  // Neither the folder nor a chosen target passes to the new group, so its output name is worked
  // out afresh.
  EXPECT_FALSE(made->groupDir || made->target);
  EXPECT_EQ(in.next_id, 8u);
  // Both sides of the move are marked, the new group and the source that lost files.
  EXPECT_TRUE(in.dirty.contains(7) && in.dirty.contains(2));

  ASSERT_TRUE(merge_set_output(in, 2, fs::path("/o/out.pdf")).ok());
  EXPECT_EQ(in.jobs.find(2)->target, fs::path("/o/out.pdf"));
  // Clearing the target sends later planning back to the derived name.
  ASSERT_TRUE(merge_set_output(in, 2, std::nullopt).ok());
  EXPECT_FALSE(in.jobs.find(2)->target);
}

// Builds the tree x/Invoices with two files, and a group for that folder, shaped as grouping per
// folder would make it.
class MergePlan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "x" / "Invoices");
    // Planning refuses a group with a missing source, so the files have to exist; their content
    // plays no part in it.
    for (auto n : {"one.pdf", "two.pdf"}) std::ofstream(root_ / "x" / "Invoices" / n) << "%PDF-";
  }
  Job invoices() {
    Job g;
    g.id = 5;
    g.inputs = {root_ / "x" / "Invoices" / "one.pdf", root_ / "x" / "Invoices" / "two.pdf"};
    g.input = g.inputs.front();
    g.name = "Invoices";
    g.groupDir = root_ / "x" / "Invoices";
    // The base is the parent of the group's folder, so the relative part in folder mode is "." and
    // no subfolder is added: the result is out/Invoices.pdf.
    g.baseDir = root_ / "x";
    return g;
  }
  // Declared before root_, because members are initialised in this order and root_ reads the path
  // from it.
  testing::TempDir tmp_;
  fs::path root_ = tmp_.path();
};

TEST_F(MergePlan, OutputNaming) {
  OutputSettings suffix = OutputSettings::defaults(ToolId::merge);
  OutputSettings folder = suffix;
  folder.outputMode = OutputMode::folder;
  folder.outputDir = root_ / "out";
  // Folder mode with no folder chosen, for the row that expects an error.
  OutputSettings no_dir = folder;
  no_dir.outputDir.reset();
  const fs::path inv = root_ / "x" / "Invoices";
  // `edit` changes one thing in a group that is otherwise valid, so a row shows just what matters
  // to it. The rows with a target also show that a chosen path is still held against the sources,
  // whether it is spelled the same, spelled differently or reached through a link.
  struct Case {
    const char* what;
    std::function<void(Job&)> edit;
    OutputSettings out;
    std::string expected;  // a path below root_, or a sentence
  } cases[] = {
      {"beside the group's folder", [](Job&) {}, suffix, "x/Invoices.pdf"},
      {"folder mode mirrors below baseDir", [](Job&) {}, folder, "out/Invoices.pdf"},
      {"folder mode without folder", [](Job&) {}, no_dir, "No output folder selected"},
      {"no groupDir, no name: Merged beside the first file", [](Job& g) { g.groupDir.reset(); g.name.reset(); },
       suffix, "x/Invoices/Merged.pdf"},
      {"a name that is no file name", [](Job& g) { g.name = "a/b:c"; }, suffix, "x/a_b_c.pdf"},
      {"a target is used as it is", [&](Job& g) { g.target = root_ / "t" / "mine.pdf"; }, folder, "t/mine.pdf"},
      {"a target that is a source", [&](Job& g) { g.target = inv / "two.pdf"; }, suffix,
       "The output would overwrite one of its sources"},
      {"a target that is a source by another spelling", [&](Job& g) { g.target = root_ / "x" / "." / "Invoices//two.pdf"; },
       suffix, "The output would overwrite one of its sources"},
      {"a target that reaches a source through a linked folder", [&](Job& g) { g.target = root_ / "link" / "one.pdf"; },
       suffix, "The output would overwrite one of its sources"},
      {"a file gone since the group started", [&](Job& g) { g.inputs.push_back(inv / "gone.pdf"); }, suffix,
       "Missing source: gone.pdf"},
      {"no files", [](Job& g) { g.inputs.clear(); }, suffix, "No files in this group"},
  };
  // Makes link/one.pdf the same file as a source under a path whose text differs, so the check by
  // file identity has to find it. The link must exist before the loop plans that row.
  fs::create_directory_symlink(inv, root_ / "link");
  for (const auto& c : cases) {
    Job g = invoices();
    c.edit(g);
    PlanResult r = plan_merge_output(g, c.out, {});
    std::string got;
    if (auto* plan = std::get_if<OutputPlan>(&r)) {
      // Taken relative to root_, so the expected texts don't depend on where the temporary folder
      // is.
      got = plan->output.lexically_relative(root_).native();
      EXPECT_EQ(plan->outputs.size(), 1u);
    } else if (auto* err = std::get_if<Error>(&r)) {
      got = err->message;
    }
    // A skipped output would leave `got` empty and fail here, as no row expects an empty text.
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(MergePlan, ConflictsAndTheTitleFollowTheFinalName) {
  // Takes the plain name on disk, while "Invoices (1).pdf" is taken below by the reserved paths.
  // The first free name is therefore "Invoices (2).pdf", which shows that both sources of
  // conflicts count.
  std::ofstream(root_ / "x" / "Invoices.pdf") << "old";
  OutputSettings out = OutputSettings::defaults(ToolId::merge);
  Job g = invoices();
  PlanResult r = plan_merge_output(g, out, {root_ / "x" / "Invoices (1).pdf"});
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(r));
  // Refers into `r`, which therefore has to stay unchanged while `plan` is in use below.
  const OutputPlan& plan = std::get<OutputPlan>(r);
  EXPECT_EQ(plan.output, root_ / "x" / "Invoices (2).pdf");
  EXPECT_EQ(plan.outputs[0].partial, root_ / "x" / ".Invoices (2).5.vrm-partial.pdf");

  MergeSettings s = MergeSettings::defaults(4);
  auto first = merge_request(g, plan, s);
  ASSERT_TRUE(first.ok());
  // Compared as exact text: nlohmann::json sorts object keys by default, so the order is fixed,
  // and the title appears as null rather than being left out. The output is the partial path.
  EXPECT_EQ(dump_compact(*first),
            R"({"inputs":[")" + g.inputs[0].native() + R"(",")" + g.inputs[1].native() +
                R"("],"options":{"blankAfterOdd":false,"bookmarks":true,"keepOutlines":true,"title":null},)"
                R"("output":")" + plan.outputs[0].partial.native() + R"(","tool":"merge"})");
  s.title = MergeTitle::output_name;
  // The title follows the renamed file, "Invoices (2)", not the group's name "Invoices".
  EXPECT_EQ(merge_request(g, plan, s)->at("options").at("title"), "Invoices (2)");

  out.conflict = ConflictPolicy::skip;
  // Invoices.pdf still exists, so the same group that was renamed above is now skipped.
  PlanResult skipped = plan_merge_output(g, out, {});
  ASSERT_TRUE(std::holds_alternative<OutputSkip>(skipped));

  // A target without an extension keeps its name; a renamed one gets "pdf".
  g.target = root_ / "x" / "out";
  out.conflict = ConflictPolicy::rename;
  EXPECT_EQ(std::get<OutputPlan>(plan_merge_output(g, out, {})).output, root_ / "x" / "out");
  // Until now the name was free and kept as it is. This file creates the conflict that leads to
  // the renamed "out (1).pdf".
  std::ofstream(root_ / "x" / "out") << "taken";
  EXPECT_EQ(std::get<OutputPlan>(plan_merge_output(g, out, {})).output, root_ / "x" / "out (1).pdf");
}

TEST(MergeBand, MergingThenTheRest) {
  // Half of the band 0 to 0.85 is 0.425.
  EXPECT_NEAR(progress_after(merge_band, {"Merging", "1/2"}), 0.425, 1e-12);
  // With no stage named yet, the second band applies: 0.85 + 0.5 * 0.14 = 0.92.
  EXPECT_NEAR(progress_after(merge_band, {"1/2"}), 0.92, 1e-12);
  // A new stage starts at 0.85, where "Merging" ends, so progress doesn't jump back.
  EXPECT_NEAR(progress_after(merge_band, {"Merging", "Saving"}), 0.85, 1e-12);
}

TEST(MergeOutcome, MessagesFromTheExtras) {
  const json all = {{"fileCount", 3}, {"pageCount", 12}, {"fieldsRenamed", 2}};
  // A count of zero renamed fields leaves that part out of the message.
  const json plain = {{"fileCount", 3}, {"pageCount", 12}, {"fieldsRenamed", 0}};
  // 3.0 is a floating-point number in JSON and not accepted as a count, so the message says "0
  // files"; the extras themselves are passed on unchanged.
  const json floats = {{"fileCount", 3.0}, {"pageCount", 12}};
  // On success the worker's own text, "x" in the first row, is ignored and the message is built
  // from the extras. For codes 2 and 8 the worker's text is used, and a fixed sentence replaces it
  // when it is absent or empty. The remaining codes, 20, 3, 4 and 15, go through the mapping
  // shared between tools.
  struct Case {
    WorkerExit exit;
    Flat expected;
  } cases[] = {
      {exit_with(0, "x", all), done("3 files, 12 pages · 2 form fields renamed", all)},
      {exit_with(0, std::nullopt, plain), done("3 files, 12 pages", plain)},
      {exit_with(0, std::nullopt, floats), done("0 files, 12 pages", floats)},
      {exit_with(0), done("0 files, 0 pages")},
      {exit_with(2, "“b.pdf” isn't a readable PDF"), failed("“b.pdf” isn't a readable PDF", JobErrorKind::invalid_input, false)},
      {exit_with(2), failed("A file is invalid", JobErrorKind::invalid_input, false)},
      {exit_with(8, "“b.pdf” is encrypted"), failed("“b.pdf” is encrypted", JobErrorKind::encrypted, false)},
      {exit_with(8, ""), failed("A file is encrypted", JobErrorKind::encrypted, false)},
      {exit_with(20), skipped("Digitally signed", JobErrorKind::digitally_signed)},
      {exit_with(3, "pikepdf is missing"), missing("pikepdf is missing")},
      {exit_with(4), failed("Could not write the output", JobErrorKind::output_error, true)},
      {exit_with(15), failed("The worker crashed", JobErrorKind::crashed, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(flatten(merge_outcome(c.exit)), c.expected);
}

}  // namespace
}  // namespace keslo
