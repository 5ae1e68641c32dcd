/*
 * Exercises the scheduler step by step: most tests call a tick, a save or a pass directly, with a
 * clock they control, and then look at the engine's state under its mutex. Ticks add active time
 * and catch stalled workers, saves write the queue file, and passes start workers within the
 * parallel limit and the shared budget. Pass bundles an engine, a shell script as worker and a log
 * of started processes for the pass tests. The last two tests start the engine's real tasks
 * instead and check the events and the saved queue at the end of a run.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/tests/engine_fixture.h"
#include "model/persisted.h"

namespace keslo::testing {
namespace {

using namespace std::chrono_literals;

// Just a header and an end marker: the worker scripts here never open their input.
const std::string kPdf = "%PDF-1.4\n%%EOF\n";

// Adds an in-flight worker for a running job; pgid -1 unless a process is given.
std::uint64_t add_in_flight(TestEngine& t, JobStatus status, bool stopped = false,
                            std::optional<KillReason> reason = {}, pid_t pgid = -1) {
  auto id = t.add_job(status);
  std::lock_guard lock(t.engine->mutex);
  InFlightWorker w;
  w.pgid = pgid;
  w.stopped = stopped;
  w.kill_reason = reason;
  // The record is entered by hand. No process is started and no budget is acquired for it.
  t.engine->inner.in_flight.emplace(id, std::move(w));
  return id;
}

// Four workers differ in one respect each, and only the plainly running one may gain active time.
TEST(SchedulerTick, CountsOnlyRunningWorkersByMeasuredTime) {
  FakeClock clock;
  TestEngine t({.clock = clock.engine_clock()});
  auto running = add_in_flight(t, JobStatus::running);
  auto stopped = add_in_flight(t, JobStatus::paused, true);
  auto killed = add_in_flight(t, JobStatus::running, false, KillReason::stop);
  auto paused_job = add_in_flight(t, JobStatus::paused);
  // Adding the jobs may leave marks of its own, and the last check must see only those of the
  // ticks.
  t.clear_marks();

  t.engine->scheduler_tick(clock.advance(500ms));  // too soon: nothing, the baseline kept
  EXPECT_EQ(t.job(running).activeMs, 0u);
  t.engine->scheduler_tick(clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(750ms)));
  // The tick that came too soon lost nothing: 500 + 750 = 1250 ms are added together.
  EXPECT_EQ(t.job(running).activeMs, 1250u);
  // The time is passed in without moving the clock itself. Of the 1234.9 ms since the last tick,
  // 1234 are counted.
  t.engine->scheduler_tick(*clock.now + 1234ms + 900us);  // whole milliseconds, rounded down
  EXPECT_EQ(t.job(running).activeMs, 1250u + 1234u);
  // One sign is enough to be left out: killed still has a running job, and the worker of
  // paused_job is not marked as stopped.
  for (auto id : {stopped, killed, paused_job}) EXPECT_EQ(t.job(id).activeMs, 0u) << id;
  std::lock_guard lock(t.engine->mutex);
  EXPECT_EQ(t.engine->inner.dirty, (std::unordered_set<std::uint64_t>{running}));
}

// Quiet time is active time minus the active time at the last sign of life, so hours spent paused
// do not count towards the limit.
TEST(SchedulerTick, StallWatchdog) {
  struct Case {
    std::uint32_t limit_min;
    std::uint64_t active_before, last_activity;
    bool killed;
  };
  const Case cases[] = {
      {1, 59'001, 0, true},        // 60 001 ms quiet > 60 000
      {1, 59'001, 1, false},       // exactly 60 000 quiet: not yet
      {1, 59'000, 2'000, false},
      {0, 10'000'000, 0, false},   // watchdog off
      {1, 500, 90'000, false},     // activity ahead of active time counts as 0 quiet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limit_min << " " << c.active_before << " " << c.last_activity);
    FakeClock clock;
    TestEngine t({.clock = clock.engine_clock()});
    // A real process with a child of its own, so that the kill can be seen to reach the whole
    // group.
    FakeWorkerProcess p = FakeWorkerProcess::start();
    auto id = add_in_flight(t, JobStatus::running, false, {}, p.pid);
    {
      std::lock_guard lock(t.engine->mutex);
      t.engine->inner.settings.run.stallTimeoutMin = c.limit_min;
      t.engine->inner.jobs.find(id)->activeMs = c.active_before;
      t.engine->inner.in_flight.at(id).last_activity_ms = c.last_activity;
    }
    // The tick adds its 1000 ms before it compares. In the first row 59 001 becomes 60 001 ms of
    // quiet, over the limit of 60 000; in the third, 60 000 - 2 000 leaves 58 000.
    t.engine->scheduler_tick(clock.advance(1000ms));
    {
      std::lock_guard lock(t.engine->mutex);
      auto reason = t.engine->inner.in_flight.at(id).kill_reason;
      // An empty reason compares unequal to stall, so one check serves both kinds of row.
      EXPECT_EQ(reason == KillReason::stall, c.killed);
    }
    if (c.killed) {
      // The signal has been sent when the tick returns, but the process may take a moment to die.
      EXPECT_TRUE(eventually([&] { return dead(p.grandchild); }));
    } else {
      EXPECT_FALSE(dead(p.pid));
    }
    p.end();
  }
}

// Steps the clock around the two-second interval and deletes the file in between, so that its
// return shows a real write.
TEST(SchedulerSave, EveryTwoSecondsAndOnlyWhenChanged) {
  FakeClock clock;
  TestEngine t({.clock = clock.engine_clock()});
  t.add_job(JobStatus::queued);
  fs::path file = t.engine->queue_path();
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.queue_dirty = true;
  }
  EXPECT_FALSE(t.engine->scheduler_save(clock.advance(1999ms)));
  EXPECT_FALSE(fs::exists(file));
  // 1999 + 1 ms reaches the interval exactly, and that is enough.
  EXPECT_TRUE(t.engine->scheduler_save(clock.advance(1ms)));
  auto stored = Persisted::from_json(read_file(file));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->jobs.size(), 1u);
  // Only the owner may read and write the queue file, with no rights for group or others.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  fs::remove(file);
  EXPECT_FALSE(t.engine->scheduler_save(clock.advance(2500ms)));  // unchanged: not rewritten
  EXPECT_FALSE(fs::exists(file));
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.queue_dirty = true;
  }
  // The check that found nothing to write still restarted the interval, so the new change waits
  // for two further seconds.
  EXPECT_FALSE(t.engine->scheduler_save(clock.advance(1000ms)));  // 1 s after the last check
  EXPECT_TRUE(t.engine->scheduler_save(clock.advance(1000ms)));
  EXPECT_TRUE(fs::exists(file));
}

TEST(SchedulerSave, AFailedSaveIsTriedAgainAtTheNextCheck) {
  FakeClock clock;
  TestEngine t({.clock = clock.engine_clock()});
  t.add_job(JobStatus::queued);
  const fs::path file = t.engine->queue_path();
  fs::path tmp = file;
  // A path ending in .json becomes one ending in .json.tmp.
  tmp.replace_extension("json.tmp");
  fs::create_directory(tmp);  // where the text goes first: the write fails, whoever runs it
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.queue_dirty = true;
  }
  // The failed write must leave the queue marked as changed, or the second save below would find
  // nothing to do.
  EXPECT_FALSE(t.engine->scheduler_save(clock.advance(2000ms)));
  EXPECT_FALSE(fs::exists(file));
  // Clears the way for the next attempt. The test does not set queue_dirty again.
  fs::remove(tmp);
  // Nothing changed since: the failed save alone brings the file.
  EXPECT_TRUE(t.engine->scheduler_save(clock.advance(2000ms)));
  auto stored = Persisted::from_json(read_file(file));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->jobs.size(), 1u);
}

// Sequence numbers are taken in one order and saved in the other, as can happen when two threads
// write the queue.
TEST(SchedulerSave, AnOlderTextNeverReplacesANewerFile) {
  TempDir d;
  QueueFile file(d / "compress-queue.json");
  auto older = file.next_sequence();
  auto newer = file.next_sequence();
  ASSERT_TRUE(file.save(newer, "new").ok());
  // Being overtaken is no error: the late save reports success and leaves the file alone.
  ASSERT_TRUE(file.save(older, "old").ok());
  EXPECT_EQ(read_file(d / "compress-queue.json"), "new");
}

// Everything a single scheduler pass needs, without the engine's own loop. The log comes before
// the engine because the engine's runner is built from it, and members are initialised in the
// order they are declared.
struct Pass {
  std::shared_ptr<RunnerLog> log = std::make_shared<RunnerLog>();
  TestEngine t;
  fs::path worker;
  // By default the worker reads its whole request and then sleeps, so it is still in flight when
  // the test looks at it.
  explicit Pass(std::uint32_t capacity = 4, std::string body = "cat >/dev/null; sleep 30",
                KeepAwakeCommand keep_awake = {})
      : t({.keep_awake = std::move(keep_awake),
           .capacity = capacity,
           .runner = finishing_runner(log),
           .clock = FakeClock{}.engine_clock()}) {
    worker = t.dir / "worker.sh";
    write_script(worker, body);
    t.engine->set_runtime_status(shell_runtime(worker));
    // Lets a release of budget units wake this engine, which the oversized request test depends
    // on.
    t.engine->budget().register_waiter(t.engine->wake_handle());
  }
  // The workers would sleep on for up to 30 s, so each recorded group is killed before the members
  // go. The log is locked because runners may still be writing to it.
  ~Pass() {
    std::lock_guard lock(log->mutex);
    for (auto& s : log->starts) {
      (void)kill_group(s.pid, SIGCONT);
      (void)kill_group(s.pid, SIGKILL);
    }
  }
  std::uint64_t pdf_job(const std::string& name) {
    write_file(t.dir / name, kPdf);
    return t.add_job(JobStatus::queued, t.dir / name);
  }
  // Sets the state directly and makes one pass on the test's own thread, so what follows is the
  // effect of that pass alone.
  void run() {
    {
      std::lock_guard lock(t.engine->mutex);
      t.engine->inner.state = EngineState::running;
    }
    t.engine->scheduler_pass();
  }
};

// Each row spoils the start of a.pdf at a different point. The job must end with the right reason,
// count no attempt and give back what it had taken, and b.pdf shows whether the pass went on.
TEST(SchedulerPass, JobsThatEndBeforeAWorkerTakesThem) {
  struct Case {
    const char* name;
    void (*arrange)(Pass&, std::uint64_t id);
    JobStatus status;
    JobErrorKind kind;
    std::string message;  // "{dir}" stands for the temp folder
  };
  const Case cases[] = {
      {"input gone", [](Pass& p, std::uint64_t id) { fs::remove(p.t.job(id).input); }, JobStatus::failed,
       JobErrorKind::missing_input, "Input file no longer exists"},
      {"group input gone",
       [](Pass& p, std::uint64_t id) {
         std::lock_guard lock(p.t.engine->mutex);
         Job& j = *p.t.engine->inner.jobs.find(id);
         // The job's main input still exists, so only a check of the whole group can find the
         // missing file. The message gives its name without the folder.
         j.inputs = {j.input, p.t.dir / "gone.pdf"};
       },
       JobStatus::failed, JobErrorKind::missing_input, "Source file no longer exists: gone.pdf"},
      {"input is a folder",
       [](Pass& p, std::uint64_t id) {
         fs::remove(p.t.job(id).input);
         // Something still exists at the path, so a mere check for existence would let this job
         // through.
         fs::create_directory(p.t.job(id).input);
       },
       JobStatus::failed, JobErrorKind::missing_input, "Input file no longer exists"},
      {"tool refuses before planning",
       [](Pass& p, std::uint64_t) {
         p.t.tool->planning_refusal = EarlyEnd{JobStatus::failed, JobErrorKind::other, "Refused"};
       },
       JobStatus::failed, JobErrorKind::other, "Refused"},
      {"output exists and the rule is skip",
       [](Pass& p, std::uint64_t) {
         write_file(p.t.dir / "a_compressed.pdf", "old");
         std::lock_guard lock(p.t.engine->mutex);
         p.t.engine->inner.settings.output.conflict = ConflictPolicy::skip;
       },
       JobStatus::skipped, JobErrorKind::output_exists, "Output already exists: a_compressed.pdf"},
      {"planner fails", [](Pass& p, std::uint64_t) { p.t.tool->plan_error = "Could not find a free output name"; },
       JobStatus::failed, JobErrorKind::output_error, "Could not find a free output name"},
      {"output folder cannot be made",
       [](Pass& p, std::uint64_t id) {
         // A file where the mirrored folder would go.
         write_file(p.t.dir / "out" / "sub", "in the way");
         std::lock_guard lock(p.t.engine->mutex);
         auto& s = p.t.engine->inner.settings.output;
         s.outputMode = OutputMode::folder;
         s.outputDir = p.t.dir / "out";
         Job& j = *p.t.engine->inner.jobs.find(id);
         fs::create_directories(p.t.dir / "sub");
         fs::rename(j.input, p.t.dir / "sub" / "a.pdf");
         // The input now lies in sub below baseDir, so its mirrored output folder is out/sub, the
         // name already taken by a plain file.
         j.input = p.t.dir / "sub" / "a.pdf";
         j.baseDir = p.t.dir.path();
       },
       JobStatus::failed, JobErrorKind::output_error, "Cannot write output folder: Not a directory"},
      {"tool's step before the start fails",
       [](Pass& p, std::uint64_t) {
         p.t.tool->start_refusal_late = EarlyEnd{JobStatus::failed, JobErrorKind::output_error, "No matter"};
       },
       JobStatus::failed, JobErrorKind::output_error, "No matter"},
      {"worker cannot be started",
       [](Pass& p, std::uint64_t) {
         WorkerRuntime rt = shell_runtime(p.worker);
         // The interpreter's path does not exist, so the process itself cannot be started, after
         // the planning and the tool's own steps have passed.
         rt.python = p.t.dir / "no-python";
         p.t.engine->set_runtime_status(rt);
       },
       JobStatus::failed, JobErrorKind::crashed, "Could not start the compression worker: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    auto id = p.pdf_job("a.pdf");
    c.arrange(p, id);
    {
      std::lock_guard lock(p.t.engine->mutex);
      // With one place, b.pdf can start only if a.pdf has given its place back.
      p.t.engine->inner.settings.run.parallelFiles = 1;
    }
    auto next = p.pdf_job("b.pdf");
    // A refusal set on the tool, or a missing interpreter, hits b.pdf just the same. In the other
    // rows the trouble belongs to a.pdf alone, so b.pdf has to start in the same pass.
    bool next_starts = std::string(c.name) != "worker cannot be started" && !p.t.tool->plan_error &&
                       !p.t.tool->planning_refusal && !p.t.tool->start_refusal_late;
    p.run();
    Job j = p.t.job(id);
    EXPECT_EQ(j.status, c.status);
    EXPECT_EQ(j.errorKind, c.kind);
    EXPECT_EQ(j.message, c.message);
    EXPECT_EQ(j.finishedAt, 1'700'000'000'000u);
    // A job that never got a worker has used up no attempt, and its log stays empty too.
    EXPECT_EQ(j.attempts, 0u);
    EXPECT_TRUE(p.t.engine->job_log(id).empty());
    // The units came back and the loop went on to the next job in the same pass.
    std::lock_guard lock(p.t.engine->mutex);
    // Either b.pdf holds its single unit or nothing is held; a second unit would be one that a.pdf
    // failed to return.
    EXPECT_EQ(p.t.budget->in_use(), next_starts ? 1u : 0u);
    EXPECT_EQ(p.t.engine->inner.in_flight.count(next), next_starts ? 1u : 0u);
    EXPECT_TRUE(p.t.engine->inner.dirty.count(id));
    EXPECT_TRUE(p.t.engine->inner.queue_dirty);
    // No partial output is left behind.
    for (const auto& e : fs::recursive_directory_iterator(p.t.dir.path())) {
      EXPECT_EQ(e.path().string().find(".vrm-partial"), std::string::npos) << e.path();
    }
  }
}

// Follows one start all the way: the process, its request, the job's fields, the log, the
// in-flight record and the text of the queue file.
TEST(SchedulerPass, StartsAWorkerInItsOwnGroup) {
  Pass p;
  auto id = p.pdf_job("a.pdf");
  {
    std::lock_guard lock(p.t.engine->mutex);
    Job& j = *p.t.engine->inner.jobs.find(id);
    // The job is dressed as one waiting for a retry. The start must raise attempts to 2 and drop
    // the old message but keep the page count.
    j.attempts = 1;
    j.pages = 3;
    j.message = "Retrying after: x";
  }
  p.t.clear_marks();
  p.run();
  // The request is taken from the runner's log, so the test waits until the runner has recorded
  // the start.
  ASSERT_TRUE(eventually([&] { return p.log->count() == 1; }));
  pid_t pid;
  std::string request;
  {
    std::lock_guard lock(p.log->mutex);
    pid = p.log->starts[0].pid;
    request = p.log->starts[0].request;
  }
  // The process leads its own group, so a signal to the group reaches its children and not the
  // engine.
  EXPECT_EQ(::getpgid(pid), pid);
  // The output in the request is the hidden partial file beside the final name. The keys come in
  // alphabetical order, which makes an exact comparison possible.
  EXPECT_EQ(request, R"({"input":")" + (p.t.dir / "a.pdf").string() + R"(","options":{},"output":")" +
                         (p.t.dir / ".a_compressed.1.vrm-partial.pdf").string() + R"(","tool":"compress"})");
  auto cmdline = read_process_cmdline(pid);
  ASSERT_TRUE(cmdline.ok());
  // The shell stands where the Python interpreter would be, followed by the worker script and its
  // argument.
  EXPECT_EQ(*cmdline, (std::vector<std::string>{"/bin/sh", p.worker.string(), "-"}));

  Job j = p.t.job(id);
  EXPECT_EQ(j.status, JobStatus::running);
  EXPECT_EQ(j.attempts, 2u);
  EXPECT_EQ(j.stage, "Starting");
  EXPECT_EQ(j.startedAt, 1'700'000'000'000u);
  EXPECT_EQ(j.pages, 3u);
  EXPECT_FALSE(j.message.has_value());
  EXPECT_EQ(p.t.engine->job_log(id),
            (std::vector<std::string>{"\u2500\u2500 attempt 2: " + (p.t.dir / "a.pdf").string(),
                                      "\u2500\u2500 output: " + (p.t.dir / "a_compressed.pdf").string()}));
  std::lock_guard lock(p.t.engine->mutex);
  const InFlightWorker& w = p.t.engine->inner.in_flight.at(id);
  EXPECT_EQ(w.pgid, pid);
  EXPECT_EQ(w.units, 1u);
  EXPECT_FALSE(w.stopped || w.kill_reason);
  EXPECT_EQ(w.plan.output, p.t.dir / "a_compressed.pdf");
  EXPECT_TRUE(p.t.engine->inner.queue_dirty);
  EXPECT_EQ(p.t.engine->inner.state, EngineState::running);
  // The queue file records the worker and its partials.
  auto stored = Persisted::from_json(*p.t.engine->inner.queue_text());
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->in_flight.size(), 1u);
  // The saved entry has to name the very process that was started.
  EXPECT_EQ(pid_of(stored->in_flight[0]), static_cast<std::uint32_t>(pid));
}

TEST(SchedulerPass, ParallelLimitBudgetAndReservedNames) {
  // The budget has room for eight, so it is the limit of two parallel files that stops the pass.
  Pass p(/*capacity=*/8);
  {
    std::lock_guard lock(p.t.engine->mutex);
    p.t.engine->inner.settings.run.parallelFiles = 2;
  }
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(p.pdf_job("f" + std::to_string(i) + ".pdf"));
  // Two jobs of the same input name in different folders never plan one output.
  p.run();
  EXPECT_EQ(p.t.budget->in_use(), 2u);
  std::lock_guard lock(p.t.engine->mutex);
  EXPECT_EQ(p.t.engine->inner.in_flight.size(), 2u);
  // The two places go to the first jobs of the queue.
  EXPECT_TRUE(p.t.engine->inner.in_flight.count(ids[0]) && p.t.engine->inner.in_flight.count(ids[1]));
}

// The reserved name exists only in another worker's plan and not on disk, so looking at the folder
// alone would not reveal the clash.
TEST(SchedulerPass, ReservedOutputsOfWorkersInFlight) {
  Pass p;
  auto a = p.pdf_job("a.pdf");
  {
    // A worker in flight already holds the name a_compressed.pdf.
    std::lock_guard lock(p.t.engine->mutex);
    InFlightWorker w;
    w.plan.outputs.push_back({p.t.dir / "a_compressed.pdf", p.t.dir / ".x.vrm-partial.pdf", false});
    p.t.engine->inner.in_flight.emplace(999, std::move(w));
  }
  p.run();
  std::lock_guard lock(p.t.engine->mutex);
  ASSERT_TRUE(p.t.engine->inner.in_flight.count(a));
  // The job still starts, under another free name, and is neither skipped nor failed.
  EXPECT_NE(p.t.engine->inner.in_flight.at(a).plan.output, p.t.dir / "a_compressed.pdf");
  // No process and no job belong to this made-up record, so the test takes it out itself.
  p.t.engine->inner.in_flight.erase(999);
}

// A request for more units than the budget has could never be met as it stands. It is cut from 6
// to 4 units, the whole capacity, and so can start only when nobody else holds a unit.
TEST(SchedulerPass, OversizedRequestIsClampedAndWaitsForAnEmptyBudget) {
  Pass p(/*capacity=*/4);
  p.t.tool->units = 6;
  auto id = p.pdf_job("a.pdf");
  ASSERT_TRUE(p.t.budget->try_acquire(1).granted);  // another engine's worker
  p.run();
  // Three units are free but four are needed, so the job stays in the queue and does not fail.
  EXPECT_EQ(p.t.job(id).status, JobStatus::queued);
  {
    std::lock_guard lock(p.t.engine->mutex);
    EXPECT_EQ(p.t.engine->inner.state, EngineState::running);  // waiting, not idle
  }
  p.t.budget->release(1);  // wakes this engine
  EXPECT_TRUE(p.t.engine->wake_handle()->pending());
  // The wake-up only sets the handle here, because no loop is running; the test makes the next
  // pass itself.
  p.t.engine->scheduler_pass();
  std::lock_guard lock(p.t.engine->mutex);
  ASSERT_TRUE(p.t.engine->inner.in_flight.count(id));
  EXPECT_EQ(p.t.engine->inner.in_flight.at(id).units, 4u);
  EXPECT_EQ(p.t.budget->in_use(), 4u);
}

TEST(SchedulerPass, RuntimeSentencePausesARunningEngine) {
  Pass p;
  p.pdf_job("a.pdf");
  // An error in place of a runtime carries the sentence that is shown as the reason for the pause.
  p.t.engine->set_runtime_status(error("The OCR engine is downloading."));
  p.t.clear_marks();
  p.run();
  std::lock_guard lock(p.t.engine->mutex);
  auto& in = p.t.engine->inner;
  EXPECT_EQ(in.state, EngineState::paused);
  EXPECT_EQ(in.fatal, "The OCR engine is downloading.");
  EXPECT_TRUE(in.meta_dirty);
  // No job changed, so there is nothing new to write to the queue file.
  EXPECT_FALSE(in.queue_dirty);
  EXPECT_TRUE(in.in_flight.empty());
}

// The only job is already done, so the pass finds nothing queued and nothing in flight and ends
// the run.
TEST(SchedulerPass, EmptyRunTurnsIdleAndFinishes) {
  Pass p;
  p.t.add_job(JobStatus::done);
  p.t.clear_marks();
  p.run();
  {
    std::lock_guard lock(p.t.engine->mutex);
    auto& in = p.t.engine->inner;
    EXPECT_EQ(in.state, EngineState::idle);
    EXPECT_TRUE(in.meta_dirty && in.finished && in.queue_dirty);
  }
  // Idle and paused engines are left alone.
  p.t.clear_marks();
  p.t.engine->scheduler_pass();
  std::lock_guard lock(p.t.engine->mutex);
  // The end of a run is announced once: a further pass on the idle engine must not set the marks
  // again.
  EXPECT_FALSE(p.t.engine->inner.finished || p.t.engine->inner.meta_dirty);
}

TEST(SchedulerPass, WakeLockHeldWhileWorkersAreInFlight) {
  TempDir d;
  fs::path pidfile = d / "keep-awake.pid";
  fs::path awake = d / "awake.sh";
  // exec replaces the shell with sleep, so there is a single process to kill and none is left
  // behind.
  write_script(awake, "echo $$ > " + pidfile.string() + "; exec sleep 60");
  // This worker ends by itself after 0.3 s, so the test can see the lock both held and released.
  Pass p(4, "cat >/dev/null; sleep 0.3", KeepAwakeCommand{awake.string(), {}});
  p.pdf_job("a.pdf");
  p.run();
  auto child = p.t.wake_lock->child();
  ASSERT_TRUE(child.has_value());
  // The worker ends; the runner gives the place back and the next pass lets the lock go.
  ASSERT_TRUE(eventually([&] { return !p.t.engine->is_busy(); }));
  // The lock is let go in a pass and not by the runner, so one more pass is needed once the worker
  // has ended.
  p.t.engine->scheduler_pass();
  EXPECT_FALSE(p.t.wake_lock->child().has_value());
  EXPECT_EQ(process_state(*child), 0) << "killed and reaped";
  std::lock_guard lock(p.t.engine->mutex);
  EXPECT_EQ(p.t.engine->inner.state, EngineState::idle);
}

// Nothing is called by hand here: the engine's own tasks take five files through two places, from
// adding the folder to the saved final state.
TEST(Scheduler, RunsAQueueToItsEndWithTheRealLoop) {
  auto log = std::make_shared<RunnerLog>();
  TestEngine t({.runner = finishing_runner(log)});
  fs::path worker = t.dir / "worker.sh";
  write_script(worker, "cat >/dev/null; sleep 0.2");
  t.engine->set_runtime_status(shell_runtime(worker));
  ASSERT_TRUE(t.engine->set_settings({{"parallelFiles", 2}}).ok());
  for (int i = 0; i < 5; ++i) {
    write_file(t.dir / ("f" + std::to_string(i) + ".pdf"), kPdf);
  }
  // worker.sh lies in the same folder but is not taken in, which leaves the five PDF files.
  EXPECT_EQ(t.engine->add_paths({t.dir.path()}).added, 5u);
  start_engine_tasks(t.engine);
  ASSERT_TRUE(t.engine->start().ok());
  ASSERT_TRUE(eventually([&] { return !t.rec->named("/finished").empty(); }, 60s));
  EXPECT_EQ(log->count(), 5u);
  auto finished = t.rec->named("/finished");
  EXPECT_EQ(payload_text(finished[0].payload), R"({"done":5,"failed":0,"skipped":0})");
  // The user's attention is asked for once per run, not once per job.
  EXPECT_EQ(t.rec->attention, 1);
  auto metas = t.rec->named("/meta");
  ASSERT_FALSE(metas.empty());
  // Earlier meta events may show other states; the last one has to show the engine at rest.
  EXPECT_EQ(metas.back().payload["state"], "idle");
  // Within about 3 s the queue file holds the final state.
  ASSERT_TRUE(eventually(
      [&] {
        auto stored = Persisted::from_json(read_file(t.engine->queue_path()));
        return stored.ok() && stored->state == EngineState::idle && stored->jobs.size() == 5 &&
               std::all_of(stored->jobs.begin(), stored->jobs.end(),
                           [](const Job& j) { return j.status == JobStatus::done; });
      },
      5s));
  // Ends the engine's tasks while the folder and the recorder they work with still exist.
  t.engine->end_tasks();
}

// With the emitter's next pass an hour away, any event seen here must have been sent by the end of
// the run itself.
TEST(Scheduler, TheEndOfARunIsSentAtOnceInOrder) {
  auto log = std::make_shared<RunnerLog>();
  EngineTimings timings;
  // A short wait keeps the loop going round quickly, so the test does not depend on the usual
  // timing.
  timings.wait = 50ms;
  timings.emit = std::chrono::hours(1);  // no pass of the emitter's own before the run ends
  TestEngine t({.runner = finishing_runner(log), .timings = timings});
  fs::path worker = t.dir / "worker.sh";
  write_script(worker, "cat >/dev/null; sleep 0.1");
  t.engine->set_runtime_status(shell_runtime(worker));
  for (int i = 0; i < 2; ++i) write_file(t.dir / ("f" + std::to_string(i) + ".pdf"), kPdf);
  EXPECT_EQ(t.engine->add_paths({t.dir.path()}).added, 2u);
  start_engine_tasks(t.engine);
  ASSERT_TRUE(t.engine->start().ok());
  ASSERT_TRUE(eventually([&] { return !t.rec->named("/finished").empty(); }, 60s));
  auto events = t.rec->take();
  // Exactly three events: changes during the run were gathered up, and the job updates come before
  // the state and the final count.
  ASSERT_EQ(event_names(events), (std::vector<std::string>{"engine://compress/jobs", "engine://compress/meta",
                                                     "engine://compress/finished"}));
  // The last job's update is in the jobs event that comes before "finished".
  ASSERT_EQ(events[0].payload["upserts"].size(), 2u);
  for (const auto& job : events[0].payload["upserts"]) EXPECT_EQ(job["status"], "done");
  EXPECT_EQ(events[1].payload["state"], "idle");
  EXPECT_EQ(events[2].text, R"({"done":2,"failed":0,"skipped":0})");
  t.engine->end_tasks();
}

}  // namespace
}  // namespace keslo::testing
