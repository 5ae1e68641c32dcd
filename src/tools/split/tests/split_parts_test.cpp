/*
 * Tests the steps behind a finished split job: reading the part list from the done line, building
 * names from a template, numbering paths and committing the parts. The first three compare plain
 * inputs with results. The CommitParts fixture works on real files in a temporary folder:
 * worker_wrote() plays the worker and stores the start plan, and commit() then runs
 * commit_split_parts with that plan, so the two have to run in this order.
 */
#include "tools/split/split_parts.h"

#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "tools/split/split_tool.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parts may be objects or arrays of up to three values in the order start, end, title. Unknown
// keys such as "pages" are passed over and absent values stay 0 or empty. A single bad element,
// like the "x" after a good part, empties the whole list, and so does a number that is negative,
// written as 1.0 or above 4294967295.
TEST(PartList, ReadingRules) {
  struct Case {
    const char* extras;
    std::vector<Part> expected;
  } cases[] = {
      {R"({"parts":[{"start":1,"end":2,"pages":2}],"partCount":1})", {{1, 2, ""}}},
      {R"({"parts":[{"start":1,"end":3,"title":"Intro"},[4,10],[11],[]]})",
       {{1, 3, "Intro"}, {4, 10, ""}, {11, 0, ""}, {0, 0, ""}}},
      {R"({"parts":[[1,2,"t"]]})", {{1, 2, "t"}}},
      {R"({"parts":[{"start":4294967295}]})", {{4294967295u, 0, ""}}},
      {R"({"parts":[{"start":-1}]})", {}},
      {R"({"parts":[{"start":4294967296}]})", {}},
      {R"({"parts":[{"start":1.0}]})", {}},
      {R"({"parts":[{"title":null}]})", {}},
      {R"({"parts":[[1,2,"t",4]]})", {}},
      {R"({"parts":[{"start":1},"x"]})", {}},
      {R"({"parts":{"start":1}})", {}},
      {R"({"partCount":2})", {}},
      {R"([1,2])", {}},
      {R"({"parts":[{"start":1,"end":2,"start":3}]})", {}},
      {R"({"parts":[{"title":"a"},{"title":"b","title":"c"}]})", {}},
      {R"({"parts":[[1]],"parts":[[2,3]]})", {{2, 3, ""}}},  // the extras themselves keep the last
  };
  for (const auto& c : cases) {
    // The line is put together as text because a json object could not hold the duplicate keys
    // that some cases depend on.
    EXPECT_EQ(read_part_list(std::string(R"({"t":"done","code":0,"extra":)") + c.extras + "}"), c.expected)
        << c.extras;
  }
  // A done line without extras and a line that is not JSON at all both give an empty list, not an
  // error.
  EXPECT_TRUE(read_part_list(R"({"t":"done","code":0})").empty());
  EXPECT_TRUE(read_part_list("").empty());
}

TEST(PartNames, TemplateTable) {
  // Makes n one-page parts without titles, part i covering page i, for the cases where only the
  // number of parts matters.
  auto count = [](std::size_t n) {
    std::vector<Part> parts(n);
    for (std::size_t i = 0; i < n; ++i) parts[i] = {static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 1), ""};
    return parts;
  };
  struct Case {
    std::string tmpl, stem;
    std::vector<Part> parts;
    std::vector<std::string> first_and_last;  // all names, or the first and the last
  } cases[] = {
      {"{name}_{n}", "report", count(3), {"report_01.pdf", "report_02.pdf", "report_03.pdf"}},
      {"{name}_{n}", "report", count(9), {"report_01.pdf", "report_09.pdf"}},
      {"{name}_{n}", "report", count(12), {"report_01.pdf", "report_12.pdf"}},
      {"{name}_{n}", "report", count(150), {"report_001.pdf", "report_150.pdf"}},
      {"{title}", "report", {{1, 1, " Intro "}, {2, 2, ""}, {3, 3, "Intro"}}, {"Intro.pdf", "report.pdf", "Intro (2).pdf"}},
      {"{title}", "r", {{1, 1, "a"}, {2, 2, "a (2)"}, {3, 3, "a"}}, {"a.pdf", "a (2).pdf", "a (3).pdf"}},
      {"{start}-{end}", "report", {{1, 3, ""}, {4, 10, ""}}, {"1-3.pdf", "4-10.pdf"}},
      {"{name}.pdf", "report", count(1), {"report.pdf.pdf"}},
      {"{name}", "a{n}", count(2), {"a01.pdf", "a02.pdf"}},
      {"{title}", "r", {{1, 1, "{n}"}}, {"{n}.pdf"}},  // a title is not searched again
      {"{page} {name}", "r", count(1), {"{page} r.pdf"}},
      {"{title}", "r", {{1, 1, "a/b: c"}}, {"a_b_ c.pdf"}},
  };
  for (const auto& c : cases) {
    auto names = part_file_names(c.parts, c.tmpl, c.stem);
    ASSERT_EQ(names.size(), c.parts.size()) << c.tmpl;
    // A row with as many names as parts is compared in full. For longer part lists, such as the
    // 150 parts, the row holds just the two ends, which is enough to show the padding.
    if (c.first_and_last.size() == names.size()) {
      EXPECT_EQ(names, c.first_and_last) << c.tmpl;
    } else {
      EXPECT_EQ(names.front(), c.first_and_last.front()) << c.tmpl;
      EXPECT_EQ(names.back(), c.first_and_last.back()) << c.tmpl;
    }
  }
}

// The number goes before the last extension, and a name without one, or with only a leading dot,
// gets it at the end. Folder names follow the same rule, so "2024.final" is split at its dot too.
TEST(PartNames, NumberedPathsAndWorkerFiles) {
  EXPECT_EQ(numbered_path("/o/report_01.pdf", 3), "/o/report_01 (3).pdf");
  EXPECT_EQ(numbered_path("/o/Report", 3), "/o/Report (3)");
  EXPECT_EQ(numbered_path("/o/2024.final", 3), "/o/2024 (3).final");
  EXPECT_EQ(numbered_path("/o/.hidden", 1), "/o/.hidden (1)");
  EXPECT_EQ(worker_part_file_name(1), "0001.part");
  EXPECT_EQ(worker_part_file_name(9999), "9999.part");
  // Four digits are a minimum width, so the fifth is not cut off.
  EXPECT_EQ(worker_part_file_name(10000), "10000.part");
}

// A split job whose worker has just finished: the input, its partial folder with the worker's
// numbered files, and the plan the job started with.
class CommitParts : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(root_ / "docs");
    job_.id = 12;
    job_.input = root_ / "docs" / "report.pdf";
    // The base is the input's own folder, so in folder mode the parts go straight into the chosen
    // folder without a subpath.
    job_.baseDir = root_ / "docs";
    write(job_.input, "%PDF-input");
    // The tests change single settings from these defaults, whose template gives names like
    // report_01.
    settings_ = ToolSettings::defaults(ToolId::split, 4);
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  // The worker's result: n parts written into the partial folder of the start plan.
  json worker_wrote(std::size_t n, std::size_t files) {
    // The plan is taken with the settings of this moment. A test that changes them after this call
    // imitates a user who does so while the worker runs.
    plan_ = *split_start_plan(job_, settings_.output);
    fs::create_directories(*plan_.partial_dir);
    json parts = json::array();
    for (std::size_t i = 1; i <= n; ++i) {
      parts.push_back({{"start", i}, {"end", i}});
      // Listing more parts than there are files imitates a worker that reported a part it did not
      // leave behind.
      if (i <= files) write(*plan_.partial_dir / worker_part_file_name(i), "part " + std::to_string(i));
    }
    return {{"parts", parts}, {"partCount", n}};
  }

  PlanResult commit(const json& extras, const ReservedPaths& reserved = {}) {
    // The extras travel as a serialized done line, so the commit tests go through read_part_list
    // as the real hook does.
    const std::string line = json{{"t", "done"}, {"code", 0}, {"extra", extras}}.dump();
    return commit_split_parts(job_, plan_, read_part_list(line), settings_, reserved);
  }

  static std::vector<std::string> names(const OutputPlan& p) {
    std::vector<std::string> out;
    for (const auto& o : p.outputs) out.push_back(o.path.filename().native());
    return out;
  }

  // Must stay declared before root_, whose initializer reads it. The folder lives as long as the
  // fixture.
  testing::TempDir tmp_;
  fs::path root_ = tmp_.path();
  Job job_;
  ToolSettings settings_;
  OutputPlan plan_;
};

// With no clash, attempt 0 is used. The files change their names but stay in the partial folder.
TEST_F(CommitParts, FreeNamesAreUsedAndTheFilesRenamedInsideThePartialFolder) {
  auto result = commit(worker_wrote(3, 3));
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(result));
  const auto& plan = std::get<OutputPlan>(result);
  EXPECT_EQ(names(plan), (std::vector<std::string>{"report_01.pdf", "report_02.pdf", "report_03.pdf"}));
  EXPECT_EQ(plan.output, root_ / "docs" / "report_01.pdf");
  EXPECT_EQ(plan.partial_dir, plan_.partial_dir);
  // The parts go into docs, which exists, so there is no folder left to create.
  EXPECT_FALSE(plan.output_dir);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.outputs[i].partial, *plan_.partial_dir / plan.outputs[i].path.filename());
    // The contents show that each worker file got the name of its own part and that the order was
    // kept.
    EXPECT_EQ(read(plan.outputs[i].partial), "part " + std::to_string(i + 1));
    EXPECT_FALSE(fs::exists(plan.outputs[i].path));  // placing them is the commit's
  }
}

// Only report_02.pdf exists beforehand. Rename puts the number 1 on both parts, overwrite keeps
// the wanted names, and skip returns the path that was in the way.
TEST_F(CommitParts, ClashWithAnExistingPartByPolicy) {
  struct Case {
    ConflictPolicy policy;
    std::vector<std::string> names;  // empty: skipped
  } cases[] = {
      {ConflictPolicy::rename, {"report_01 (1).pdf", "report_02 (1).pdf"}},
      {ConflictPolicy::overwrite, {"report_01.pdf", "report_02.pdf"}},
      {ConflictPolicy::skip, {}},
  };
  for (const auto& c : cases) {
    write(root_ / "docs" / "report_02.pdf", "mine");
    settings_.output.conflict = c.policy;
    auto result = commit(worker_wrote(2, 2));
    if (c.names.empty()) {
      ASSERT_TRUE(std::holds_alternative<OutputSkip>(result));
      EXPECT_EQ(std::get<OutputSkip>(result).existing, root_ / "docs" / "report_02.pdf");
    } else {
      ASSERT_TRUE(std::holds_alternative<OutputPlan>(result)) << name_of(c.policy);
      EXPECT_EQ(names(std::get<OutputPlan>(result)), c.names) << name_of(c.policy);
    }
    EXPECT_EQ(read(root_ / "docs" / "report_02.pdf"), "mine");  // nothing outside the partial folder changes
    // Clears the renamed files so that the next policy starts with a fresh partial folder.
    fs::remove_all(*plan_.partial_dir);
  }
}

// The template "{name}" yields report.pdf in docs, which is the input itself. That forces a number
// before the policy is looked at, so overwrite cannot replace the input and skip does not give up.
TEST_F(CommitParts, APartNamedLikeTheInputIsNumberedWhateverThePolicy) {
  settings_.get<SplitSettings>().template_ = "{name}";
  for (auto policy : {ConflictPolicy::rename, ConflictPolicy::overwrite, ConflictPolicy::skip}) {
    settings_.output.conflict = policy;
    auto result = commit(worker_wrote(1, 1));
    ASSERT_TRUE(std::holds_alternative<OutputPlan>(result)) << name_of(policy);
    EXPECT_EQ(names(std::get<OutputPlan>(result)), std::vector<std::string>{"report (1).pdf"});
    fs::remove_all(*plan_.partial_dir);
  }
  EXPECT_EQ(read(job_.input), "%PDF-input");
}

// The wanted path alias/report.pdf is spelled differently from docs/report.pdf but leads to the
// same file. Only the comparison by file identity finds this and asks for a number, even under
// overwrite.
TEST_F(CommitParts, AnOutputFolderThatIsTheInputsFolderThroughALinkNeverOverwritesTheInput) {
  fs::create_directory_symlink(root_ / "docs", root_ / "alias");
  settings_.get<SplitSettings>().template_ = "{name}";
  settings_.output.outputMode = OutputMode::folder;
  settings_.output.outputDir = root_ / "alias";
  settings_.output.conflict = ConflictPolicy::overwrite;
  auto result = commit(worker_wrote(1, 1));
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(result));
  EXPECT_EQ(std::get<OutputPlan>(result).outputs[0].path, root_ / "alias" / "report (1).pdf");
}

TEST_F(CommitParts, PartsOfOtherRunningJobsAreKeptApart) {
  settings_.output.conflict = ConflictPolicy::overwrite;  // a reserved name is numbered even so
  // The reserved file does not exist on disk, so nothing but the set itself can cause the clash.
  // Part 2 is free and still takes the number, as the set is numbered as a whole.
  ReservedPaths reserved = {root_ / "docs" / "report_01.pdf"};
  auto result = commit(worker_wrote(2, 2), reserved);
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(result));
  EXPECT_EQ(names(std::get<OutputPlan>(result)), (std::vector<std::string>{"report_01 (1).pdf", "report_02 (1).pdf"}));
}

// Walks one job through the states of its subfolder: absent, present but empty, holding a part of
// the same name, and reserved. The steps build on the files left by the earlier ones, so their
// order matters.
TEST_F(CommitParts, FolderPerFile) {
  settings_.get<SplitSettings>().folderPerFile = true;
  auto first = commit(worker_wrote(2, 2));
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(first));
  const auto& plan = std::get<OutputPlan>(first);
  EXPECT_EQ(plan.output, root_ / "docs" / "report");
  EXPECT_EQ(plan.outputs[1].path, root_ / "docs" / "report" / "report_02.pdf");
  EXPECT_EQ(plan.output_dir, root_ / "docs" / "report");  // created when the parts are placed
  fs::remove_all(*plan_.partial_dir);

  // The folder existing on its own takes nothing; a part file in it does.
  fs::create_directory(root_ / "docs" / "report");
  auto empty_folder = commit(worker_wrote(2, 2));
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(empty_folder));
  EXPECT_EQ(std::get<OutputPlan>(empty_folder).output, root_ / "docs" / "report");
  // The folder is already there, so the plan does not ask for it to be created.
  EXPECT_FALSE(std::get<OutputPlan>(empty_folder).output_dir);
  fs::remove_all(*plan_.partial_dir);

  // The old part makes the set count as taken. The number then goes on the folder, and the files
  // inside report (1) keep their plain names.
  write(root_ / "docs" / "report" / "report_01.pdf", "old");
  auto renamed = commit(worker_wrote(2, 2));
  ASSERT_TRUE(std::holds_alternative<OutputPlan>(renamed));
  const auto& numbered = std::get<OutputPlan>(renamed);
  EXPECT_EQ(numbered.output, root_ / "docs" / "report (1)");
  EXPECT_EQ(names(numbered), (std::vector<std::string>{"report_01.pdf", "report_02.pdf"}));
  EXPECT_EQ(numbered.outputs[0].path, root_ / "docs" / "report (1)" / "report_01.pdf");
  EXPECT_EQ(numbered.output_dir, root_ / "docs" / "report (1)");
  fs::remove_all(*plan_.partial_dir);

  // Overwrite takes the folder as it is unless another job will write into it.
  settings_.output.conflict = ConflictPolicy::overwrite;
  auto over = commit(worker_wrote(2, 2));
  EXPECT_EQ(std::get<OutputPlan>(over).output, root_ / "docs" / "report");
  fs::remove_all(*plan_.partial_dir);
  // Here the folder itself is reserved and not a file in it. That is enough to number it although
  // the policy is overwrite.
  auto reserved = commit(worker_wrote(2, 2), {root_ / "docs" / "report"});
  EXPECT_EQ(std::get<OutputPlan>(reserved).output, root_ / "docs" / "report (1)");
}

// Each setup calls worker_wrote first and breaks something afterwards, so the start plan still
// reflects the old state. The sentences are compared word for word; the one for a missing file
// ends with the system's own error text.
TEST_F(CommitParts, Failures) {
  struct Case {
    const char* what;
    std::function<json(CommitParts&)> setup;
    std::string sentence;
  } cases[] = {
      {"no valid part list", [](CommitParts& t) { t.worker_wrote(1, 1); return json{{"parts", {{{"start", -1}}}}}; },
       "Nothing to write"},
      {"empty list", [](CommitParts& t) { return t.worker_wrote(0, 0); }, "Nothing to write"},
      {"a file missing", [](CommitParts& t) { return t.worker_wrote(3, 2); },
       "part 3 is missing: No such file or directory"},
      {"folder mode lost its folder", [](CommitParts& t) {
         json extras = t.worker_wrote(1, 1);
         t.settings_.output.outputMode = OutputMode::folder;
         return extras; }, "No output folder selected"},
      {"output folder changed while the worker ran", [](CommitParts& t) {
         json extras = t.worker_wrote(1, 1);
         t.settings_.output.outputMode = OutputMode::folder;
         t.settings_.output.outputDir = t.root_ / "out";
         return extras; }, "partial folder moved"},
      {"no partial folder", [](CommitParts& t) {
         json extras = t.worker_wrote(1, 1);
         t.plan_.partial_dir.reset();
         return extras; }, "no partial folder"},
  };
  for (const auto& c : cases) {
    // Earlier cases switch to folder mode, so the settings start over each time. The plan needs no
    // reset, since worker_wrote assigns a new one.
    settings_ = ToolSettings::defaults(ToolId::split, 4);
    json extras = c.setup(*this);
    auto result = commit(extras);
    ASSERT_TRUE(std::holds_alternative<Error>(result)) << c.what;
    EXPECT_EQ(std::get<Error>(result).message, c.sentence) << c.what;
    // The folder is spelled out because the last case has cleared plan_.partial_dir, which could
    // then not be dereferenced.
    fs::remove_all(root_ / "docs" / ".report.12.vrm-partial");
  }
}

}  // namespace
}  // namespace keslo
