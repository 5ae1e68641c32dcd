/*
 * Runs jobs through the engine with a real worker process, fake_worker.py, and checks the state
 * each job, its log, its files and the shared budget are left in. A test lists scripts per input
 * file; make_engine writes the inputs, queues the jobs and builds the engine, and the fake tool
 * passes each script to the worker inside its request. The worker's printed lines, stderr and exit
 * then come back as job fields and log lines. Engine threads change that state while a test runs,
 * so a test first waits for a condition and then reads a copy of the job, or takes the engine's
 * mutex to look inside.
 */
#include "engine/job_runner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "engine/engine.h"
#include "engine/tests/engine_harness.h"
#include "platform/tests/temp_dir.h"
#include "round_trip/matter_store.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using nlohmann::json;
using namespace std::chrono_literals;

// The step carries text, so the message is dumped to a string first. A bare print step such as
// "hello" is therefore a line that is not JSON, while print(42) is valid JSON but no object.
json print(const json& line) { return {{"print", line.dump()}}; }
// An empty msg leaves the field out altogether, so done(2) becomes {"code":2,"t":"done"} and the
// expected message has to come from somewhere other than the worker.
json done(int code, const std::string& msg = "") {
  json line = {{"t", "done"}, {"code", code}};
  if (!msg.empty()) line["msg"] = msg;
  return print(line);
}

// A compress-like tool whose worker is the fake worker, told what to do by each job's steps.
class FakeTool : public ToolHooks {
 public:
  std::map<std::string, json> steps;  // by input file name
  std::shared_ptr<Matter> matter;     // code-style redaction, when set

  ToolId id() const override { return ToolId::compress; }
  // The worker is told to write to the partial path of the first planned output, not to the final
  // name, so a finished file under its final name proves that the runner placed it. The plan must
  // hold at least one output. An input without a script gets an empty step list.
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings&, const OutputPlan& plan) const override {
    auto it = steps.find(job.input.filename().string());
    return json{{"input", job.input.string()},
                {"output", plan.outputs.front().partial.string()},
                {"options", {{"steps", it == steps.end() ? json::array() : it->second}}},
                {"tool", "compress"}};
  }
  // Returning no EarlyEnd lets the start go on. The matter is copied into the worker's record when
  // this is called, so a test can set it after make_engine as long as the engine has not been
  // started.
  std::optional<EarlyEnd> before_start(const Job&, const ToolSettings&, nlohmann::json&,
                                       InFlightWorker& worker) const override {
    if (matter) worker.matter = *matter;
    return {};
  }
  std::string_view gerund() const override { return "compression"; }
  // Both bands end below 1, so the progress of 1 expected of a finished job cannot come from a
  // band. A stage other than "Merging" gets the upper band.
  std::pair<double, double> progress_band(std::string_view stage) const override {
    return stage == "Merging" ? std::pair{0.0, 0.85} : std::pair{0.85, 0.99};
  }
  // The sentence passed here is the message the signed.pdf case expects after exit code 20.
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return map_worker_exit(exit, "Digitally signed");
  }
};

// The folder is declared before the harness and the engine, so it is destroyed after them and is
// still there while they are torn down.
class RunnerTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::EngineHarness harness;
  // Borrowed: the hooks object is handed over to the engine in make_engine, so this pointer must
  // not be deleted here.
  FakeTool* tool = nullptr;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<WorkBudget>& budget = harness.budget;  // a test may give the engines another
  // Static so that the clock's lambda can read it without capturing anything, and atomic because
  // the test moves it while the engine may be reading the clock.
  static inline std::atomic<std::int64_t> clock_offset_ms{0};

  // One job per entry: input file name -> the worker's steps.
  void make_engine(const std::vector<std::pair<std::string, json>>& jobs, std::uint32_t max_retries = 0,
                   std::uint32_t stall_min = 15) {
    auto hooks = std::make_unique<FakeTool>();
    // The plain pointer has to be taken before hooks is moved away below.
    tool = hooks.get();
    std::vector<Job> queued;
    for (const auto& [name, steps] : jobs) {
      // The temporary stream closes at the end of this statement, so the input is complete on disk
      // before its job is queued.
      std::ofstream(dir / name) << "%PDF-1.4\n";
      // A braced list of one step is that step, not a list.
      tool->steps[name] = steps.is_array() ? steps : json::array({steps});
      Job job;
      // Ids follow the order of the list and start at 1: the first entry is job(1).
      job.id = queued.size() + 1;
      job.input = dir / name;
      job.baseDir = dir.path();
      queued.push_back(job);
    }
    auto settings = ToolSettings::defaults(ToolId::compress, 4);
    // Up to four jobs run side by side, so a test with several jobs cannot count on the order in
    // which they end.
    settings.run.parallelFiles = 4;
    settings.run.maxRetries = max_retries;
    settings.run.stallTimeoutMin = stall_min;
    // The offset is shared by the tests of one process, so a jump made by an earlier test has to
    // be undone here.
    clock_offset_ms = 0;
    EngineClock clock;
    // Time runs at its real pace plus the offset, which lets a test skip a minute without waiting
    // for it.
    clock.monotonic = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(clock_offset_ms); };
    // The path of the worker script is built from KESLO_SOURCE_DIR, which must be set in the
    // environment of the test run.
    engine = harness.start({std::move(hooks), std::move(queued), std::move(settings),
                            fs::path(std::getenv("KESLO_SOURCE_DIR")) / "src/engine/tests/fake_worker.py", dir.path(),
                            std::move(clock)});
  }

  Job job(std::uint64_t id) { return testing::job_of(*engine, id); }

  bool wait_for(const std::function<bool(EngineInner&)>& pred, std::chrono::milliseconds limit = 60s) {
    return testing::wait_for(*engine, pred, limit);
  }

  bool wait_finished(std::uint64_t id) { return testing::wait_finished(*engine, id, 60s); }

  // Looks through subfolders too. An empty result shows that the temporary outputs were either
  // moved to their final names or removed.
  std::vector<std::string> partials() {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (e.path().filename().string().find(".vrm-partial") != std::string::npos) found.push_back(e.path());
    }
    return found;
  }
};

// One script mixes the kinds of line a worker can send, so the checks show which become job
// fields, which become log lines and which leave no trace.
TEST_F(RunnerTest, LinesFollowTheJobAndSuccessPlacesTheOutput) {
  make_engine({{"a.pdf", json::array({
                             json{{"print", "hello"}},
                             print({{"t", "log"}, {"level", "WARNING"}, {"msg", "a\nb"}}),
                             print({{"t", "stage"}, {"desc", "Merging"}, {"total", 12}, {"unit", "page"}}),
                             print({{"t", "progress"}, {"current", 6}}),
                             print({{"t", "artifact"}, {"path", "/x/1.pdf"}}),
                             print(42),
                             json{{"stderr", "   "}},
                             json{{"stderr", "  careful"}},
                             json{{"output_bytes", 1234}},
                             print({{"t", "done"}, {"code", 0}, {"extra", {{"pages", 12}}}}),
                         })}});
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_finished(1));
  Job j = job(1);
  EXPECT_EQ(j.status, JobStatus::done);
  EXPECT_EQ(j.progress, 1);
  EXPECT_EQ(j.pages, 12u);
  // The warning text spans two lines and gives two log entries, yet it counts once.
  EXPECT_EQ(j.warnings, 1u);
  EXPECT_FALSE(j.stage);
  EXPECT_TRUE(j.finishedAt);
  EXPECT_EQ(j.output, dir.path() / "a_compressed.pdf");
  // With a single output the path is in output alone and the list stays empty.
  EXPECT_TRUE(j.outputs.empty());
  EXPECT_EQ(j.outputSize, 1234u);
  EXPECT_FALSE(j.message);
  EXPECT_EQ(*j.extra, json({{"pages", 12}}));
  EXPECT_EQ(fs::file_size(dir.path() / "a_compressed.pdf"), 1234u);
  EXPECT_TRUE(partials().empty());
  // The stage, progress, artifact and done lines and the number 42 leave nothing in the log. A
  // stderr line of blanks is dropped, while "  careful" keeps its indent after the prefix.
  EXPECT_EQ(engine->job_log(1),
            (std::vector<std::string>{"── attempt 1: " + (dir.path() / "a.pdf").string(),
                                      "── output: " + (dir.path() / "a_compressed.pdf").string(), "hello",
                                      "[WARNING] a", "[WARNING] b", "[stderr]   careful"}));
  EXPECT_EQ(budget->in_use(), 0u);
}

// Each row is one job, and all rows share one engine without retries.
TEST_F(RunnerTest, EachEndGivesItsOutcome) {
  struct Case {
    const char* name;
    json steps;
    JobStatus status;
    std::optional<JobErrorKind> kind;
    std::string message;  // a prefix
  };
  using K = JobErrorKind;
  // With no done line the outcome rests on the exit itself: exit 0 is a success, and a failure
  // takes its text from an ERROR log line or from stderr. A success code is still checked against
  // the output, which must exist and not be empty.
  const std::vector<Case> cases = {
      {"exit0.pdf", {json{{"output_bytes", 10}}, json{{"exit", 0}}}, JobStatus::done, {}, ""},
      {"invalid.pdf", {done(2), json{{"exit", 2}}}, JobStatus::failed, K::invalid_input, "Invalid or unsupported PDF"},
      {"other.pdf", {done(7, "bad")}, JobStatus::failed, K::other, "bad (exit 7)"},
      {"errlog.pdf", {print({{"t", "log"}, {"level", "ERROR"}, {"msg", "disk full"}}), json{{"exit", 1}}},
       JobStatus::failed, K::other, "disk full (exit 1)"},
      {"stderr.pdf", {json{{"stderr", "Traceback: boom"}}, json{{"exit", 15}}}, JobStatus::failed, K::crashed,
       "Traceback: boom"},
      {"killed.pdf", {json{{"kill_self", 9}}}, JobStatus::failed, K::crashed,
       "Worker crashed (signal 9) — possibly out of memory"},
      {"encrypted.pdf", {done(8, "pw")}, JobStatus::failed, K::encrypted, "Encrypted or password-protected PDF"},
      {"signed.pdf", {json{{"output_bytes", 10}}, done(20)}, JobStatus::skipped, K::digitally_signed,
       "Digitally signed"},
      {"nooutput.pdf", {done(0)}, JobStatus::failed, K::output_error,
       "the worker reported success but its output is missing: "},
      {"empty.pdf", {json{{"output_bytes", 0}}, done(0)}, JobStatus::failed, K::output_error,
       "the worker produced an empty file"},
  };
  std::vector<std::pair<std::string, json>> jobs;
  for (const auto& c : cases) jobs.emplace_back(c.name, c.steps);
  make_engine(jobs);
  ASSERT_TRUE(engine->start().ok());
  for (std::uint64_t id = 1; id <= cases.size(); ++id) {
    // Jobs were queued in the order of the cases, so id 1 belongs to cases[0].
    const Case& c = cases[id - 1];
    ASSERT_TRUE(wait_finished(id)) << c.name;
    Job j = job(id);
    EXPECT_EQ(j.status, c.status) << c.name;
    EXPECT_EQ(j.errorKind, c.kind) << c.name;
    // Only as many characters as the expectation has are compared. An empty expectation accepts
    // any message, and the missing-output case can leave out the path that follows the colon.
    EXPECT_EQ(j.message.value_or("").substr(0, c.message.size()), c.message) << c.name;
    EXPECT_EQ(j.attempts, 1u) << c.name;
    EXPECT_TRUE(j.finishedAt) << c.name;
    if (c.status == JobStatus::failed) {
      auto log = engine->job_log(id);
      EXPECT_EQ(log.back(), "[FAILED] " + *j.message) << c.name;
    }
  }
  // Covers signed.pdf as well, which wrote ten bytes before it was skipped.
  EXPECT_TRUE(partials().empty());
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST_F(RunnerTest, RetryableFailuresAreRetriedUpToMaxRetries) {
  make_engine({{"a.pdf", {done(7, "bad")}}, {"b.pdf", {done(2, "broken")}}}, /*max_retries=*/2);
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_finished(1));
  ASSERT_TRUE(wait_finished(2));
  Job a = job(1);
  EXPECT_EQ(a.status, JobStatus::failed);
  // The first attempt plus two retries.
  EXPECT_EQ(a.attempts, 3u);
  EXPECT_EQ(a.message, "bad (exit 7)");
  auto log = engine->job_log(1);
  // The log is kept across attempts, so the failure line of each one is still there.
  EXPECT_EQ(std::count(log.begin(), log.end(), "[FAILED] bad (exit 7)"), 3);
  // An attempt logs its heading, its output and its failure, so the heading of the last one is
  // third from the end.
  EXPECT_EQ(log[log.size() - 3], "── attempt 3: " + (dir.path() / "a.pdf").string());
  // Not retryable: ends at once.
  EXPECT_EQ(job(2).attempts, 1u);
  EXPECT_EQ(job(2).status, JobStatus::failed);
}

TEST_F(RunnerTest, RetriedJobWaitsQueuedWithItsReason) {
  // The half second of sleep leaves time to hold the queue before the worker reports its failure.
  make_engine({{"a.pdf", {json{{"sleep", 0.5}}, done(7, "bad")}}}, /*max_retries=*/1);
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_for([](EngineInner& in) { return !in.in_flight.empty(); }));
  {
    // Hold the queue (as a pause would, without stopping the worker) to see the requeued job.
    std::lock_guard lock(engine->mutex);
    engine->inner.state = EngineState::paused;
  }
  ASSERT_TRUE(wait_for([](EngineInner& in) { return in.in_flight.empty(); }));
  Job a = job(1);
  EXPECT_EQ(a.status, JobStatus::queued);
  EXPECT_EQ(a.message, "Retrying after: bad (exit 7)");
  EXPECT_FALSE(a.errorKind);
  EXPECT_FALSE(a.finishedAt);
  EXPECT_FALSE(a.startedAt);
  // The failed attempt stays counted while the job waits, although its times, progress and error
  // kind are reset.
  EXPECT_EQ(a.attempts, 1u);
  EXPECT_EQ(a.progress, 0);
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_finished(1));
  EXPECT_EQ(job(1).attempts, 2u);
  // The one retry is used up, so the message is the plain failure without the "Retrying after"
  // prefix.
  EXPECT_EQ(job(1).message, "bad (exit 7)");
}

TEST_F(RunnerTest, MissingComponentRequeuesWithoutCountingAndPauses) {
  make_engine({{"a.pdf", {done(3, "Tesseract is missing")}}, {"b.pdf", {done(0)}}});
  {
    std::lock_guard lock(engine->mutex);
    // With one place, b.pdf cannot start beside a.pdf, so it shows whether the queue is really
    // held after the failure.
    engine->inner.settings.run.parallelFiles = 1;
  }
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_for([](EngineInner& in) { return in.fatal.has_value() && in.in_flight.empty(); }));
  // Gives a wrongly continued queue time to start a job before the state is checked.
  std::this_thread::sleep_for(200ms);
  // Held to the end of the test, because find returns pointers to the engine's own jobs.
  std::lock_guard lock(engine->mutex);
  EngineInner& in = engine->inner;
  EXPECT_EQ(in.state, EngineState::paused);
  EXPECT_EQ(in.fatal, "Tesseract is missing");
  Job* a = in.jobs.find(1);
  EXPECT_EQ(a->status, JobStatus::queued);
  EXPECT_EQ(a->attempts, 0u);
  EXPECT_EQ(a->message, "Tesseract is missing");
  EXPECT_EQ(in.jobs.find(2)->status, JobStatus::queued);
  EXPECT_EQ(in.jobs.find(2)->attempts, 0u);
}

// Polls for up to 2400 × 25 ms = 60 s. The result is -1 when the file never appears, and callers
// must check for a value above 1 before using it, since kill gives 0 and negative numbers a wider
// meaning than one process.
pid_t read_pid(const fs::path& file) {
  for (int i = 0; i < 2400 && !fs::exists(file); ++i) std::this_thread::sleep_for(25ms);
  std::ifstream in(file);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// The size of the file next to the pid file, child.pid.ticks for child.pid, which grows as long as
// the child runs. A missing file counts as 0.
std::uintmax_t ticks(const fs::path& child_file) {
  std::error_code ec;
  auto size = fs::file_size(child_file.string() + ".ticks", ec);
  return ec ? 0 : size;
}

// The state letter follows the command name in parentheses. That name may itself contain spaces or
// a closing parenthesis, so the last one is searched for: "12 (a) b) T 1" gives T. An unreadable
// entry gives '?'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

// A zombie counts as gone: it has ended and only waits for its parent to collect it. Gives up
// after 1200 × 50 ms = 60 s.
bool gone(pid_t pid) {
  for (int i = 0; i < 1200; ++i) {
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    auto paren = text.rfind(')');
    if (paren != std::string::npos && text.substr(paren + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Takes one job through pause, resume, stop, a fresh start and cancel, watching a process that the
// worker itself spawned. Signals sent to the worker alone would leave that process running.
TEST_F(RunnerTest, PauseResumeStopAndCancelReachTheWholeGroup) {
  fs::path child = dir.path() / "child.pid";
  make_engine({{"a.pdf", {json{{"output_bytes", 5}}, json{{"spawn_child", child.string()}}, json{{"sleep", 60}}}}});
  ASSERT_TRUE(engine->start().ok());
  pid_t grandchild = read_pid(child);
  ASSERT_GT(grandchild, 1);
  // The child must be seen working first, or an unchanged count during the pause would prove
  // nothing.
  ASSERT_TRUE(wait_for([&](EngineInner&) { return ticks(child) > 0; }));

  engine->pause();
  EXPECT_EQ(job(1).status, JobStatus::paused);
  // The stop takes effect once the child is next scheduled, which on a busy machine may be late.
  ASSERT_TRUE(wait_for([&](EngineInner&) { return process_state(grandchild) == 'T'; }, 60s));
  auto paused_at = ticks(child);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ticks(child), paused_at);  // the worker's own child is stopped too

  ASSERT_TRUE(engine->start().ok());
  EXPECT_EQ(job(1).status, JobStatus::running);
  // Growth beyond the paused count shows that the same child went on, not that a new worker was
  // started.
  ASSERT_TRUE(wait_for([&](EngineInner&) { return ticks(child) > paused_at; }));

  engine->stop();
  ASSERT_TRUE(wait_for([](EngineInner& in) { return in.in_flight.empty(); }));
  Job a = job(1);
  EXPECT_EQ(a.status, JobStatus::queued);
  // A stop gives the attempt back, while the cancel further down leaves it counted.
  EXPECT_EQ(a.attempts, 0u);
  EXPECT_FALSE(a.message);
  EXPECT_FALSE(a.finishedAt);
  EXPECT_TRUE(gone(grandchild));
  EXPECT_TRUE(partials().empty());

  // Without this, read_pid would return at once with the pid of the child that has just been
  // killed.
  fs::remove(child);
  ASSERT_TRUE(engine->start().ok());
  pid_t second = read_pid(child);
  ASSERT_GT(second, 1);
  engine->cancel_jobs({1});
  ASSERT_TRUE(wait_finished(1));
  a = job(1);
  EXPECT_EQ(a.status, JobStatus::cancelled);
  EXPECT_EQ(a.message, "Cancelled");
  EXPECT_TRUE(a.finishedAt);
  EXPECT_EQ(a.attempts, 1u);
  EXPECT_TRUE(gone(second));
  EXPECT_TRUE(partials().empty());
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST_F(RunnerTest, StalledWorkerIsKilledAndFailsWithATimeout) {
  make_engine({{"a.pdf", {json{{"print", "started"}}, json{{"output_bytes", 5}}, json{{"sleep", 60}}}}}, 0, /*stall_min=*/1);
  ASSERT_TRUE(engine->start().ok());
  // Two heading lines and "started" make three. The clock may jump only after the worker's line
  // has arrived, or that line would count as fresh activity after the jump.
  ASSERT_TRUE(wait_for([](EngineInner& in) { return in.logs[1].size() >= 3; }));
  clock_offset_ms += 61'000;  // a minute of active time without a line
  ASSERT_TRUE(wait_finished(1));
  Job a = job(1);
  EXPECT_EQ(a.status, JobStatus::failed);
  EXPECT_EQ(a.errorKind, JobErrorKind::timeout);
  EXPECT_EQ(a.message, "No progress for 1 min — stopped");
  EXPECT_TRUE(partials().empty());
}

TEST_F(RunnerTest, ShutdownLeavesTheJobToShutdown) {
  make_engine({{"a.pdf", {json{{"output_bytes", 5}}, json{{"sleep", 60}}}}});
  ASSERT_TRUE(engine->start().ok());
  // Waits for a partial file so that shutdown has something to clean up.
  ASSERT_TRUE(wait_for([&](EngineInner&) { return !partials().empty(); }));
  engine->shutdown();
  // Leaves time for the killed worker's end to be handled, which must not count an attempt or mark
  // the job finished.
  std::this_thread::sleep_for(500ms);
  Job a = job(1);
  EXPECT_EQ(a.status, JobStatus::queued);
  EXPECT_EQ(a.attempts, 0u);
  EXPECT_FALSE(a.finishedAt);
  EXPECT_TRUE(partials().empty());
  EXPECT_EQ(budget->in_use(), 0u);
}

// Loads the same matter whatever id is asked for and keeps only the mapping of the latest save.
// There is no lock, so saved is read after both jobs have finished.
class MemoryStore : public MatterStore {
 public:
  Result<Matter> load(std::string_view) override { return Matter{"00000000000000aa", "Case", 1, 1, json::object()}; }
  Status save(const Matter& matter) override {
    saved = matter.mapping;
    return {};
  }
  json saved;
};

// Both jobs write an output and report success, but only one sends a mapping. With a matter set,
// the job without a mapping has to fail.
TEST_F(RunnerTest, CodeMappingIsStoredInTheRequestsMatter) {
  json mapping = {{"version", 1}, {"entries", json::array()}};
  make_engine({{"coded.pdf", {json{{"output_bytes", 5}}, print({{"t", "mapping"}, {"mapping", mapping}}), done(0)}},
               {"nocodes.pdf", {json{{"output_bytes", 5}}, done(0)}}});
  auto store = std::make_shared<MemoryStore>();
  set_matter_store(store);
  {
    std::lock_guard lock(engine->mutex);
    tool->matter = std::make_shared<Matter>(Matter{"00000000000000aa", "Case", 1, 1, json::object()});
  }
  ASSERT_TRUE(engine->start().ok());
  ASSERT_TRUE(wait_finished(1));
  ASSERT_TRUE(wait_finished(2));
  // The store is set globally, so it is taken out again before other tests run.
  set_matter_store(nullptr);
  EXPECT_EQ(job(1).status, JobStatus::done);
  json kept = mapping;
  kept["matter"] = "Case";  // the matter's own name, whatever the worker wrote
  EXPECT_EQ(store->saved, kept);
  EXPECT_EQ(job(2).status, JobStatus::failed);
  EXPECT_EQ(job(2).message, "The worker returned no codes");
  EXPECT_EQ(job(2).errorKind, JobErrorKind::output_error);
}

TEST(TotalOutputSize, SumsTheFilesThatExistExceptSidecars) {
  TempDir dir;
  std::ofstream(dir.path() / "a.pdf") << "12345";
  std::ofstream(dir.path() / "a.txt") << "123";
  std::ofstream(dir.path() / "b.pdf") << "12";
  std::vector<PlannedOutput> outputs{{dir.path() / "a.pdf", {}, false},
                                     {dir.path() / "a.txt", {}, true},
                                     {dir.path() / "gone.pdf", {}, false},
                                     {dir.path() / "b.pdf", {}, false}};
  // 5 + 2 bytes: the three bytes of the sidecar a.txt are left out, and the missing file adds
  // nothing.
  EXPECT_EQ(total_output_size(outputs), 7u);
  // A missing file and a sidecar leave nothing to count, which gives no size at all, not 0.
  EXPECT_EQ(total_output_size({{dir.path() / "gone.pdf", {}, false}, {dir.path() / "a.txt", {}, true}}), std::nullopt);
}

}  // namespace
}  // namespace keslo
