// The page's commands through the real dispatcher and real engines: what each answers for
// good arguments, what it refuses and with which text, and that a refused call changes no
// engine.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "lib/tests/command_test_support.h"
#include "name_model/download_flags.h"
#include "runtime_download/download_flags.h"

namespace keslo::testing {
namespace {

// Compares the whole path string. When no job matches, it records a failure without stopping the
// test and returns 0, so the caller carries on with that id.
std::uint64_t job_id_of(const nlohmann::json& snapshot, const fs::path& input) {
  for (const auto& job : snapshot["jobs"]) {
    if (job["input"] == input.string()) return job["id"].get<std::uint64_t>();
  }
  ADD_FAILURE() << "no job for " << input;
  return 0;
}

// Keeps the order of the jobs array, so comparing the result with a list checks both the states
// and which job stands first.
std::vector<std::string> statuses(const nlohmann::json& snapshot) {
  std::vector<std::string> out;
  for (const auto& job : snapshot["jobs"]) out.push_back(job["status"].get<std::string>());
  return out;
}

// GoogleTest builds the fixture anew for each test, so every test has its own engines, queue files
// and temp folder. The harness gets its default runtime, an error, which is why start is refused
// below.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    a = h.dir.path() / "in" / "a.pdf";
    b = h.dir.path() / "in" / "b.pdf";
    fs::create_directories(a.parent_path());
    std::ofstream(a) << "%PDF-1.4\n%%EOF\n";
    std::ofstream(b) << "%PDF-1.4\n%%EOF\n";
    // Lies beside the in folder and not inside it, so adding that folder yields just the two PDFs
    // and this file has to be named on its own.
    std::ofstream(h.dir.path() / "notes.txt") << "text";
  }
  Harness h;
  fs::path a, b;
};

TEST_F(Commands, QueueCommandsReachTheToolsEngineAndAnswerAsItDoes) {
  // The folder expands to a.pdf and b.pdf, giving added 2. Neither of the other two paths becomes
  // a job, yet ignored is 1, so one of them isn't counted at all.
  auto added = h.call("add_paths", {{"tool", "compress"},
                                    {"paths", {a.parent_path().string(), (h.dir.path() / "notes.txt").string(),
                                               (h.dir.path() / "missing").string()}}});
  ASSERT_TRUE(added.ok) << added.err;
  EXPECT_EQ(added.value.dump(), R"({"added":2,"duplicates":0,"ignored":1})");
  // The file is already queued through its folder, so naming it directly counts as a duplicate;
  // the size check below would show a second job.
  EXPECT_EQ(h.call("add_paths", {{"tool", "compress"}, {"paths", {a.string()}}}).value.dump(),
            R"({"added":0,"duplicates":1,"ignored":0})");
  EXPECT_EQ(h.call("add_paths", {{"tool", "split"}, {"paths", Json::array()}}).value.dump(),
            R"({"added":0,"duplicates":0,"ignored":0})");

  auto snap = h.call("get_snapshot", {{"tool", "compress"}});
  ASSERT_TRUE(snap.ok);
  EXPECT_EQ(snap.value["state"], "idle");
  ASSERT_EQ(snap.value["jobs"].size(), 2u);
  // The engine assigns the ids, so they are looked up by path before the table is built from them.
  const std::uint64_t ia = job_id_of(h.engine(ToolId::compress)->get_snapshot(), a);
  const std::uint64_t ib = job_id_of(h.engine(ToolId::compress)->get_snapshot(), b);
  EXPECT_TRUE(h.engine(ToolId::split)->get_snapshot()["jobs"].empty());

  struct Case {
    const char* cmd;
    Json args;
    std::vector<std::string> expected;  // compress statuses in queue order afterwards
  };
  // The rows run in order on one engine and each starts from the queue the last one left, so they
  // can't be reordered. The first cancels a; the unknown 999 and the repeated id pass silently.
  // Retry queues a again, prioritize puts b in front, and cancelling b therefore gives cancelled,
  // queued. Clearing by status drops b, and removing a empties the queue.
  const std::vector<Case> cases = {
      {"cancel_jobs", {{"tool", "compress"}, {"ids", {ia, 999, ia}}}, {"cancelled", "queued"}},
      {"cancel_jobs", {{"tool", "compress"}, {"ids", Json::array()}}, {"cancelled", "queued"}},
      {"retry_jobs", {{"tool", "compress"}, {"ids", {ia}}}, {"queued", "queued"}},
      {"prioritize_jobs", {{"tool", "compress"}, {"ids", {ib}}}, {"queued", "queued"}},
      {"pause", {{"tool", "compress"}}, {"queued", "queued"}},
      {"stop", {{"tool", "compress"}}, {"queued", "queued"}},
      {"retry_failed", {{"tool", "compress"}}, {"queued", "queued"}},
      {"set_settings", {{"tool", "compress"}, {"settings", {{"suffix", "_small"}}}}, {"queued", "queued"}},
      {"cancel_jobs", {{"tool", "compress"}, {"ids", {ib}}}, {"cancelled", "queued"}},
      {"clear_jobs", {{"tool", "compress"}, {"statuses", {"cancelled", "failed"}}}, {"queued"}},
      {"remove_jobs", {{"tool", "compress"}, {"ids", {ia, 12345}}}, {}},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.cmd, c.args);
    EXPECT_TRUE(got.ok) << c.cmd << " " << c.args.dump() << ": " << got.err;
    EXPECT_EQ(got.value, nullptr) << c.cmd;
    // Read from the engine itself and not through a command, so the check doesn't lean on the
    // dispatcher being tested.
    EXPECT_EQ(statuses(h.engine(ToolId::compress)->get_snapshot()), c.expected) << c.cmd << " " << c.args.dump();
  }
  // The order the engine keeps: b was moved to the front before it was cancelled.
  EXPECT_EQ(h.engine(ToolId::compress)->get_snapshot()["settings"]["suffix"], "_small");

  // An id that belongs to no job is answered with an empty list, not refused.
  auto log = h.call("job_log", {{"tool", "compress"}, {"id", 424242}});
  EXPECT_TRUE(log.ok);
  EXPECT_EQ(log.value, Json::array());
  EXPECT_EQ(h.call("is_busy").value, false);
}

// The file a is added before b, so b can reach slot 0 only through the move. Ids are compared
// because positions change and ids don't.
TEST_F(Commands, PrioritizeMovesJobsToTheFrontInTheGivenOrder) {
  ASSERT_TRUE(h.call("add_paths", {{"tool", "split"}, {"paths", {a.string(), b.string()}}}).ok);
  const std::uint64_t ib = job_id_of(h.engine(ToolId::split)->get_snapshot(), b);
  ASSERT_TRUE(h.call("prioritize_jobs", {{"tool", "split"}, {"ids", {ib}}}).ok);
  EXPECT_EQ(h.engine(ToolId::split)->get_snapshot()["jobs"][0]["id"], ib);
}

// The two files added to merge form one job, the group, and its id is what the merge commands
// take. They are called here with the tool set to split or with no tool, and must still reach the
// merge engine.
TEST_F(Commands, MergeGroupCommandsActOnTheMergeEngineWhateverToolSays) {
  ASSERT_TRUE(h.call("add_paths", {{"tool", "merge"}, {"paths", {a.string(), b.string()}}}).ok);
  auto jobs = h.engine(ToolId::merge)->get_snapshot()["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  const std::uint64_t group = jobs[0]["id"];

  EXPECT_EQ(h.call("merge_reorder", {{"tool", "split"}, {"groupId", group}, {"inputs", {b.string(), a.string()}}}).value,
            nullptr);
  EXPECT_EQ(h.engine(ToolId::merge)->get_snapshot()["jobs"][0]["inputs"], nlohmann::json({b.string(), a.string()}));
  // Reordering accepts just the paths the group already holds; a foreign path is refused by name.
  EXPECT_EQ(h.call("merge_reorder", {{"groupId", group}, {"inputs", {"/elsewhere.pdf"}}}).err,
            "/elsewhere.pdf isn't in this group");
  EXPECT_EQ(h.call("merge_set_output", {{"groupId", group}, {"path", "/tmp/out.pdf"}}).value, nullptr);
  EXPECT_EQ(h.engine(ToolId::merge)->get_snapshot()["jobs"][0]["target"], "/tmp/out.pdf");
  // An explicit null takes the chosen output path away again. The snapshot may then drop the key
  // or hold null, and the check below accepts either.
  EXPECT_EQ(h.call("merge_set_output", {{"groupId", group}, {"path", nullptr}}).value, nullptr);
  const auto cleared = h.engine(ToolId::merge)->get_snapshot()["jobs"][0];
  EXPECT_TRUE(!cleared.contains("target") || cleared["target"].is_null());
  // Without a target group the paths go to a new group.
  EXPECT_EQ(h.call("merge_move", {{"fromGroup", group}, {"paths", {a.string()}}}).value, nullptr);
  // Moving a.pdf out leaves b.pdf in the old group, so there are now two jobs, with the new one
  // after the old.
  jobs = h.engine(ToolId::merge)->get_snapshot()["jobs"];
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1]["name"], "Merged");
  // Shows that the split named in the reorder call above left nothing in that engine.
  EXPECT_TRUE(h.engine(ToolId::split)->get_snapshot()["jobs"].empty());
}

// Runs commands in an app that has no OCR runtime, key folder, update endpoint or usage data, so
// many rows expect the refusal that belongs to the absent part.
TEST_F(Commands, BodiesOfTheDispatcherAnswerTheirRecords) {
  struct Case {
    const char* cmd;
    Json args;
    std::string answer;  // the answer as compact JSON, or the rejection text after "!"
  };
  // This value lives outside the harness and could carry an error over from an earlier test, while
  // the runtime_setup_status row expects null.
  runtime_last_error.set(std::nullopt);
  // The range text "1-3, 5; even" counts as three parts, so commas and semicolons both separate,
  // and text made of separators alone is refused like empty text. Argument checks come before the
  // key folder check: the id "abc" is an unknown matter, while a well-formed id gets as far as the
  // missing folder. A null matter behaves like an absent one, but an empty string doesn't.
  const std::vector<Case> cases = {
      {"validate_ranges", {{"ranges", "1-3, 5; even"}}, "3"},
      {"validate_ranges", {{"ranges", ""}}, "!Enter at least one page range, e.g. 1-3, 4-"},
      {"validate_ranges", {{"ranges", " , ; "}}, "!Enter at least one page range, e.g. 1-3, 4-"},
      {"runtime_setup_status", {}, R"({"needed":false,"downloading":false,"sizeBytes":0,"url":null,"error":null})"},
      {"name_model_status", {}, R"({"installed":false,"downloading":false,"sizeBytes":365452872})"},
      {"download_runtime", {}, "!This version of the app includes its OCR engine"},
      {"import_runtime", {{"path", "/tmp/engine.tar.zst"}}, "!This version of the app includes its OCR engine"},
      {"download_name_model", {}, "!No place to save the download"},
      {"start", {{"tool", "compress"}}, "!The OCR engine isn't installed yet."},
      {"page_counts", {{"paths", {"/tmp/x.pdf"}}}, "!The OCR engine isn't installed yet."},
      {"merge_reorder", {{"tool", "split"}, {"groupId", 1}, {"inputs", Json::array()}}, "!No such group"},
      {"merge_move", {{"fromGroup", 1}, {"paths", {"/x.pdf"}}}, "!No such group"},
      {"merge_set_output", {{"groupId", 1}, {"path", nullptr}}, "!No such group"},
      {"merge_set_output", {{"groupId", 1}}, "!No such group"},
      {"reveal_path", {{"path", (h.dir.path() / "nowhere").string()}}, "!No such file or directory"},
      {"open_path", {{"path", "-rf; \"x\".pdf"}}, "null"},
      {"remove_name_model", {}, "null"},
      {"cancel_runtime_download", {}, "null"},
      {"cancel_name_model", {}, "null"},
      // No key folder in this process: the matter commands say so, after their own checks.
      {"matters_list", {}, "!The key folder isn't set up"},
      {"matter_create", {{"name", " \t "}}, "!Name the matter"},
      {"matter_forget", {{"id", "abc"}}, "!Unknown matter"},
      {"matter_forget", {{"id", "0123456789abcdef"}}, "!The key folder isn't set up"},
      {"restore_text", {{"text", "PAN_1"}}, "!The key folder isn't set up"},
      {"restore_text", {{"text", "PAN_1"}, {"matter", nullptr}}, "!The key folder isn't set up"},
      {"restore_text", {{"text", "PAN_1"}, {"matter", ""}}, "!Unknown matter"},
      {"restore_text", {{"text", "no codes here"}}, "!There are no codes in this text"},
      {"restore_save", {{"path", (h.dir.path() / "restored.txt").string()}, {"text", "Jane Doe"}}, "null"},
      {"restore_save", {{"path", (h.dir.path() / "nowhere" / "r.txt").string()}, {"text", "x"}},
       "!Could not save it: No such file or directory"},
      // No test variables here: a test build then has no endpoint, as a release has none.
      {"check_update", {}, "!Updates aren't set up in this version of the app"},
      {"install_update", {}, "!No update available. Check for updates first."},
      {"analytics_status", {}, "!Usage data isn't available"},
      {"set_analytics", {{"enabled", true}}, "!Usage data isn't available"},
      {"save_redaction_report",
       {{"tool", "ocr"}, {"ids", {1}}, {"path", (h.dir.path() / "r.pdf").string()}, {"when", "now"}},
       "!None of these files were redacted."},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.cmd, c.args);
    // Compact JSON can't begin with an exclamation mark, so a refusal never compares equal to an
    // answer.
    std::string answer = got.ok ? got.value.dump() : "!" + got.err;
    EXPECT_EQ(answer, c.answer) << c.cmd << " " << c.args.dump();
  }
  // The restore_save row wrote a real file. Comparing the whole content also shows that no line
  // end was added.
  std::ifstream restored(h.dir.path() / "restored.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "Jane Doe");
  // The refused report must leave neither the target nor its partial file behind.
  EXPECT_FALSE(fs::exists(h.dir.path() / "r.pdf"));
  EXPECT_FALSE(fs::exists(h.dir.path() / "r.pdf.vrm-partial"));
  // The cancel rows come after the download rows, and both flags are still raised although no
  // download was running.
  EXPECT_TRUE(runtime_cancel.load());
  EXPECT_TRUE(name_model_cancel.load());
  // The path reaches the shell unchanged in spite of its leading dash, semicolon and quotes, and a
  // single open was requested.
  ASSERT_EQ(h.shell.opened, std::vector<std::string>{"-rf; \"x\".pdf"});

  fs::create_directories(h.dir.path() / "real");
  // Revealing a link hands the shell the folder it points to. The expected value is made canonical
  // too, since the temp folder may itself be reached through a link.
  fs::create_symlink(h.dir.path() / "real", h.dir.path() / "link");
  ASSERT_TRUE(h.call("reveal_path", {{"path", (h.dir.path() / "link").string()}}).ok);
  EXPECT_EQ(h.shell.revealed, std::vector<std::string>{fs::canonical(h.dir.path() / "real").string()});

  // Unlike start, runtime_info succeeds without a runtime and carries the failure inside its
  // value.
  auto info = h.call("runtime_info");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["ok"], false);
  EXPECT_EQ(info.value["error"], "The OCR engine isn't installed yet.");
}

TEST_F(Commands, RefusedCallsNameTheArgumentAndChangeNoEngine) {
  ASSERT_TRUE(h.call("add_paths", {{"tool", "compress"}, {"paths", {a.string(), b.string()}}}).ok);
  ASSERT_TRUE(h.call("add_paths", {{"tool", "merge"}, {"paths", {a.string(), b.string()}}}).ok);
  // Taken from all the engines, not just the two that hold jobs, so a call that lands in the wrong
  // one shows up as well.
  const auto before = h.snapshots();

  struct Case {
    const char* cmd;
    Json args;
    std::string expected;  // exact text, or the argument that must be named after "arg:"
  };
  // Tool names must match in letter case. Ids must be whole and not negative, and one bad element
  // refuses the list: {1, -1} is turned down although 1 alone is well formed. One unknown status
  // refuses clear_jobs in the same way, even next to a valid one.
  const std::vector<Case> cases = {
      {"start", {{"tool", "OCR"}}, "Unknown tool: OCR"},
      {"start", {{"tool", "pdf"}}, "Unknown tool: pdf"},
      {"clear_jobs", {{"tool", "Compress"}, {"statuses", {"queued"}}}, "Unknown tool: Compress"},
      {"add_paths", {{"tool", "COMPRESS"}, {"paths", {a.string()}}}, "Unknown tool: COMPRESS"},
      {"get_snapshot", {}, "arg:tool"},
      {"start", {{"tool", 3}}, "arg:tool"},
      {"cancel_jobs", {{"tool", "compress"}}, "arg:ids"},
      {"cancel_jobs", {{"tool", "compress"}, {"ids", "1"}}, "arg:ids"},
      {"cancel_jobs", {{"tool", "compress"}, {"ids", {1, -1}}}, "arg:ids"},
      {"remove_jobs", {{"tool", "compress"}, {"ids", {1.5}}}, "arg:ids"},
      {"retry_jobs", {{"tool", "compress"}, {"ids", {"1"}}}, "arg:ids"},
      {"prioritize_jobs", {{"ids", {1}}}, "arg:tool"},
      {"job_log", {{"tool", "compress"}, {"id", -1}}, "arg:id"},
      {"job_log", {{"tool", "compress"}, {"id", 0.5}}, "arg:id"},
      {"clear_jobs", {{"tool", "compress"}, {"statuses", {"queued", "Done"}}}, "arg:statuses"},
      {"clear_jobs", {{"tool", "compress"}, {"statuses", "queued"}}, "arg:statuses"},
      {"clear_jobs", {{"tool", "compress"}}, "arg:statuses"},
      {"set_settings", {{"tool", "compress"}}, "arg:settings"},
      {"add_paths", {{"tool", "compress"}, {"paths", a.string()}}, "arg:paths"},
      {"add_paths", {{"tool", "compress"}, {"paths", {1}}}, "arg:paths"},
      {"merge_reorder", {{"groupId", -1}, {"inputs", Json::array()}}, "arg:groupId"},
      {"merge_reorder", {{"groupId", 1}}, "arg:inputs"},
      {"merge_move", {{"fromGroup", 1}, {"toGroup", 1.5}, {"paths", Json::array()}}, "arg:toGroup"},
      {"merge_move", {{"fromGroup", "1"}, {"paths", Json::array()}}, "arg:fromGroup"},
      {"merge_set_output", {{"groupId", 1}, {"path", 3}}, "arg:path"},
      {"validate_ranges", {{"ranges", 3}}, "arg:ranges"},
      {"page_counts", {{"paths", "x.pdf"}}, "arg:paths"},
      {"open_path", {}, "arg:path"},
      {"reveal_path", {{"path", nullptr}}, "arg:path"},
      {"import_runtime", {}, "arg:path"},
      {"set_analytics", {{"enabled", "yes"}}, "arg:enabled"},
      {"matter_create", {}, "arg:name"},
      {"matter_forget", {{"id", 7}}, "arg:id"},
      {"restore_text", {{"text", "x"}, {"matter", 1}}, "arg:matter"},
      {"restore_save", {{"path", "/tmp/x.txt"}}, "arg:text"},
      {"save_redaction_report", {{"tool", "ocr"}, {"ids", {1}}, {"path", "/r.pdf"}}, "arg:when"},
      {"save_redaction_report", {{"tool", "pdf"}, {"ids", {1}}, {"path", "/r.pdf"}, {"when", "x"}}, "Unknown tool: pdf"},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.cmd, c.args);
    // Stops the test at the first call that gets an answer, since it may have changed an engine
    // and the later rows would start from that.
    ASSERT_FALSE(got.ok) << c.cmd << " " << c.args.dump() << " answered " << got.value.dump();
    // Searching backwards from position 0 can match only there, so this tests for a prefix. For
    // "arg:ids" the text must hold ids in backticks and also the command's name, while the rest of
    // the wording is free.
    if (c.expected.rfind("arg:", 0) == 0) {
      const std::string key = c.expected.substr(4);
      EXPECT_NE(got.err.find("`" + key + "`"), std::string::npos) << c.cmd << ": " << got.err;
      EXPECT_NE(got.err.find(c.cmd), std::string::npos) << c.cmd << ": " << got.err;
    } else {
      EXPECT_EQ(got.err, c.expected) << c.cmd << " " << c.args.dump();
    }
  }
  // Here the settings argument is present but a value inside it has the wrong type. Only the start
  // of the text is fixed; the remainder may describe the detail.
  auto bad_settings = h.call("set_settings", {{"tool", "compress"}, {"settings", {{"parallelFiles", "two"}}}});
  EXPECT_FALSE(bad_settings.ok);
  EXPECT_EQ(bad_settings.err.rfind("Invalid settings: ", 0), 0u) << bad_settings.err;
  // One comparison covers the whole table and the bad settings call, so it has to come after both.
  EXPECT_EQ(h.snapshots(), before);

  // Names that differ in case or by a trailing space aren't handled. The channel is a null one
  // because a responder dropped without an answer still rejects.
  for (const char* name : {"Start", "start ", "get_Snapshot", "quit"}) {
    shell::CommandCall call{name, Json::object(), shell::Responder(std::make_shared<NullChannel>())};
    EXPECT_FALSE(h.app.dispatcher().handle(call)) << name;
  }
}

// The commands are registered but no state is, so a command has to find out at call time that its
// engines are absent. The refusal names both the state and the command.
TEST(CommandStates, AStateThatIsNotRegisteredIsNamed) {
  RecordingShell shell;
  App app(shell);
  register_commands(app.dispatcher(), app);
  Harness::Answer got;
  // Writes straight into got with no lock or wait, so this test relies on get_snapshot answering
  // before handle returns.
  struct Channel final : shell::Responder::Channel {
    Harness::Answer* out;
    void resolve(Json v) override { *out = {true, std::move(v), {}}; }
    void reject(std::string s) override { *out = {false, nullptr, std::move(s)}; }
  };
  auto channel = std::make_shared<Channel>();
  channel->out = &got;
  shell::CommandCall call{"get_snapshot", {{"tool", "ocr"}}, shell::Responder(channel)};
  ASSERT_TRUE(app.dispatcher().handle(call));
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.err.find("`engines`"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("get_snapshot"), std::string::npos) << got.err;
  // Nothing registered is busy, and the final exit finds nothing to shut down.
  EXPECT_FALSE(app.busy());
  app.run_final_exit();
}

// The variable points the app at a folder inside this test's temp folder. It is set before the
// harness is built and removed at the end, so that later tests in the process don't see it.
TEST(NameModelRemoval, RemovesTheFolderOnlyWhenNothingRuns) {
  TempDir dir;
  const fs::path folder = dir.path() / "name-model";
  ::setenv("VRM_NAME_MODEL_DIR", folder.c_str(), 1);
  Harness h;
  // Missing folder: nothing to do.
  EXPECT_EQ(h.call("remove_name_model").value, nullptr);

  // The folder goes with everything in it, including a subfolder and a file the app didn't put
  // there.
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "mine.txt") << "kept by the user";
  fs::create_directories(dir.path() / "name-model.part");
  EXPECT_TRUE(h.call("remove_name_model").ok);
  EXPECT_FALSE(fs::exists(folder));
  // The sibling with the .part ending shares the name's beginning but is a separate folder, so it
  // stays.
  EXPECT_TRUE(fs::exists(dir.path() / "name-model.part"));

  // A link in the folder's place goes itself; its target stays.
  fs::create_directories(dir.path() / "target");
  std::ofstream(dir.path() / "target" / "model_int8.onnx") << "x";
  fs::create_directory_symlink(dir.path() / "target", folder);
  EXPECT_TRUE(h.call("remove_name_model").ok);
  // symlink_status looks at the link itself. A plain exists on the path would follow the link and
  // could not tell a removed link from a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(dir.path() / "target" / "model_int8.onnx"));

  // A plain file where the folder should be is refused with the system's text.
  std::ofstream(folder) << "not a folder";
  auto got = h.call("remove_name_model");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.err, "Not a directory");
  // The refusal comes before anything is deleted, so the plain file is still there.
  EXPECT_TRUE(fs::exists(folder));
  ::unsetenv("VRM_NAME_MODEL_DIR");
}

}  // namespace
}  // namespace keslo::testing
