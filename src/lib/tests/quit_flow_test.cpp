// Quitting and restarting with real compress workers: when a close or an exit is held, and
// that every engine is shut down so that its queue file holds every job.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/quit.h"
#include "lib/tests/command_test_support.h"
#include "model/persisted.h"

namespace keslo::testing {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, which then shows up as a parse error in the
// caller.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls every 2 ms until the condition holds or the limit runs out. The steady clock keeps the
// limit right when the system time is changed.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return condition();
}

// Signal 0 only tests for existence. Other errors, such as EPERM, mean that the process is still
// there, and so does a child that has ended but has not been waited for.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::vector<pid_t> worker_pids(Engine& engine) {
  // The map of workers can change while the engine runs, so it is read under the engine's mutex. A
  // group id is the process id of the group's leader, which is why callers can pass these to
  // process_gone.
  std::lock_guard lock(engine.mutex);
  std::vector<pid_t> pids;
  for (const auto& [id, worker] : engine.inner.in_flight) pids.push_back(worker.pgid);
  return pids;
}

// Counts only events with a null payload, so a question sent with other content would be missing
// from the total.
std::size_t confirm_events(RecordingShell& shell) {
  std::lock_guard lock(shell.mutex);
  std::size_t n = 0;
  for (const auto& [name, payload] : shell.events) {
    if (name == "app://confirm-quit" && payload.is_null()) ++n;
  }
  return n;
}

bool close_held(App& app) {
  shell::CloseRequest close;
  on_window_event(app, close);
  return close.held;
}

// No code stands for an exit the user asked for; a number is an exit that the app itself
// requested.
bool exit_held(App& app, std::optional<int> code) {
  shell::RunEvent exit{shell::RunEvent::Kind::exit_requested, code};
  on_run_event(app, exit);
  return exit.held;
}

// Looks for the marker anywhere in the name, so partial files and partial folders are both found,
// at any depth.
std::vector<fs::path> partials_under(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".vrm-partial") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

class Quit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // runtime or its eight queued files.
    ASSERT_TRUE(shipped_runtime()) << shipped_runtime().error();
    fs::create_directories(in);
    for (int i = 0; i < 8; ++i) make_pdf(in / ("doc" + std::to_string(i) + ".pdf"), 2);
    ASSERT_EQ(h.call("add_paths", {{"tool", "compress"}, {"paths", {in.string()}}}).value["added"], 8);
  }

  // Starts the compress queue and pauses it while at least one worker is in flight.
  std::vector<pid_t> pause_mid_file() {
    Engine& compress = *h.engine(ToolId::compress);
    // Catching a worker is a race, as a short file may finish before the pause arrives. Each round
    // starts the queue again, up to 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto started = h.call("start", {{"tool", "compress"}});
      EXPECT_TRUE(started.ok) << started.err;
      if (!eventually([&] { return compress.is_busy(); })) continue;
      h.call("pause", {{"tool", "compress"}});
      // Checked again after the pause: only a worker that is still busy now gives the tests
      // something to interrupt.
      if (compress.is_busy()) return worker_pids(compress);
    }
    // The ASSERT macros need a void function, so the failure is recorded here and callers stop on
    // the empty list.
    ADD_FAILURE() << "no worker was ever caught in flight";
    return {};
  }

  // Must stay above "in", whose initialiser uses h.dir; members are initialised in the order they
  // are declared.
  Harness h{shipped_runtime(), /*tasks=*/true};
  fs::path in = h.dir.path() / "in";
};

TEST_F(Quit, NothingInFlightLetsTheWindowCloseAndTheExitGoAhead) {
  // Queued jobs alone are not work in flight.
  EXPECT_FALSE(close_held(h.app));
  EXPECT_FALSE(exit_held(h.app, std::nullopt));
  EXPECT_EQ(confirm_events(h.shell), 0u);
  EXPECT_EQ(h.call("is_busy").value, false);

  auto quit = h.call("quit_app");
  ASSERT_TRUE(quit.ok);
  // The shell records the exit code instead of ending the process, so the files can be examined
  // afterwards.
  EXPECT_EQ(h.shell.exits, std::vector<int>{0});
  // Every tool's queue file is written, and the queued work is in it.
  for (ToolId tool : kAllTools) {
    EXPECT_TRUE(fs::exists(h.dir.path() / (std::string(name_of(tool)) + ".json"))) << name_of(tool);
  }
  auto stored = Persisted::from_json(read_all(h.dir.path() / "compress.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->jobs.size(), 8u);
}

TEST_F(Quit, WorkInFlightHoldsTheCloseAndQuitRequeuesItUncounted) {
  // The ids are taken before quitting, since afterwards the engine no longer lists these workers.
  const std::vector<pid_t> pids = pause_mid_file();
  ASSERT_FALSE(pids.empty());

  // Held, with the question for the page, as often as the user tries.
  EXPECT_TRUE(close_held(h.app));
  EXPECT_TRUE(close_held(h.app));
  EXPECT_TRUE(exit_held(h.app, std::nullopt));
  // Two closes and one exit, each asking once, make three questions.
  EXPECT_EQ(confirm_events(h.shell), 3u);
  // The app's own exit with a code is never held.
  EXPECT_FALSE(exit_held(h.app, 0));
  EXPECT_EQ(confirm_events(h.shell), 3u);
  // A paused queue still counts as busy while a worker is in flight, and commands that need a
  // quiet engine are refused.
  EXPECT_EQ(h.call("is_busy").value, true);
  EXPECT_EQ(h.call("remove_name_model").err, "Wait until no files are being processed");

  auto quit = h.call("quit_app");
  ASSERT_TRUE(quit.ok) << quit.err;
  EXPECT_EQ(quit.value, nullptr);
  EXPECT_EQ(h.shell.exits, std::vector<int>{0});
  // Every worker must be gone and its partial output removed, or the next start would find
  // leftovers.
  for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << "worker " << pid;
  EXPECT_TRUE(partials_under(h.dir.path()).empty());

  auto stored = Persisted::from_json(read_all(h.dir.path() / "compress.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->jobs.size(), 8u);
  // An empty in-flight list leaves the next start no worker to stop and no partial to delete.
  EXPECT_TRUE(stored->in_flight.empty());
  EXPECT_EQ(stored->state, EngineState::paused);
  std::size_t queued = 0;
  for (const Job& job : stored->jobs) {
    // Some files may have finished before the pause took hold, so done is accepted beside queued.
    EXPECT_TRUE(job.status == JobStatus::queued || job.status == JobStatus::done) << name_of(job.status);
    if (job.status == JobStatus::queued) {
      ++queued;
      // The interrupted run is not held against the file: its attempt count is back at 0, as for a
      // job that never started.
      EXPECT_EQ(job.attempts, 0u) << job.input;
      EXPECT_FALSE(job.stage) << job.input;
    }
  }
  // At least the files of the caught workers are queued again; files that never started add to the
  // number.
  EXPECT_GE(queued, pids.size());

  // The final exit that follows shuts everything down once more and finds nothing in flight.
  h.app.run_final_exit();
  auto again = Persisted::from_json(read_all(h.dir.path() / "compress.json"));
  ASSERT_TRUE(again);
  // A second shutdown must leave the stored jobs exactly as the first one wrote them.
  EXPECT_EQ(again->jobs, stored->jobs);
  EXPECT_FALSE(close_held(h.app));
}

TEST_F(Quit, TheFinalExitAloneShutsEveryEngineDown) {
  // The menu's Quit (and SIGTERM, SIGINT, SIGHUP) end the loop without a held request.
  const std::vector<pid_t> pids = pause_mid_file();
  ASSERT_FALSE(pids.empty());
  h.app.run_final_exit();
  for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << "worker " << pid;
  // The loop is already ending on this path, so the shutdown must not request another exit.
  EXPECT_TRUE(h.shell.exits.empty());
  auto stored = Persisted::from_json(read_all(h.dir.path() / "compress.json"));
  ASSERT_TRUE(stored) << stored.error();
  for (const Job& job : stored->jobs) EXPECT_NE(job.status, JobStatus::running);
}

TEST_F(Quit, RestartShutsDownAndRelaunchesWithoutTheFinalExit) {
  const std::vector<pid_t> pids = pause_mid_file();
  ASSERT_FALSE(pids.empty());
  shell::CommandCall call{"restart_app", Json::object(), shell::Responder(std::make_shared<NullChannel>())};
  // The relaunch appears as a thrown Restarted, which has to pass through the dispatcher. No final
  // exit is run here, so everything checked below must have been done before the throw.
  EXPECT_THROW(h.app.dispatcher().handle(call), Restarted);
  for (pid_t pid : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << "worker " << pid;
  EXPECT_TRUE(h.shell.exits.empty());
  auto stored = Persisted::from_json(read_all(h.dir.path() / "compress.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->jobs.size(), 8u);
  EXPECT_TRUE(stored->in_flight.empty());
}

}  // namespace
}  // namespace keslo::testing
