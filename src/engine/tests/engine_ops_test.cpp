/*
 * Drives the engine's operations, from start and pause to list edits, settings and shutdown, and
 * checks the state they leave and the marks they set. Most tests prepare jobs, clear the marks,
 * call an operation and then read `inner` under the engine mutex. Running puts real process groups
 * in flight so that signals show in /proc, while Mixed holds one job of each status for the list
 * operations. The fixture starts no scheduler task, so a queued job stays put unless a test runs a
 * pass by hand.
 */
#include <gtest/gtest.h>

#include "engine/tests/engine_fixture.h"
#include "model/persisted.h"

namespace keslo::testing {
namespace {

using namespace std::chrono_literals;

// What an operation asked for: meta_dirty, queue_dirty and a pending wake. The tables below write
// the three flags in this order, so {true, true, false} means both marks but no wake.
struct Marks {
  bool meta, queue, woken;
};

// Takes the engine mutex itself, so the tests call it before they lock.
Marks marks_of(TestEngine& t) {
  std::lock_guard lock(t.engine->mutex);
  return {t.engine->inner.meta_dirty, t.engine->inner.queue_dirty, t.engine->wake_handle()->pending()};
}

// Two in-flight workers (real process groups with a grandchild each) on jobs 1 and 2, a queued
// job 3; the engine in `state`, paused workers really stopped.
struct Running {
  // The destructor's body ends the processes first; the engine is torn down after that, with the
  // members.
  TestEngine t;
  FakeWorkerProcess w[2];
  std::uint64_t ids[2];

  // Builds by hand what the engine would hold with two workers under way: a record in in_flight, a
  // job status that fits the state, and a budget unit for each.
  explicit Running(EngineState state) {
    for (int i = 0; i < 2; ++i) {
      w[i] = FakeWorkerProcess::start();
      ids[i] = t.add_job(state == EngineState::paused ? JobStatus::paused : JobStatus::running);
    }
    t.add_job(JobStatus::queued);
    // Locked only now because add_job takes the same mutex.
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.state = state;
    for (int i = 0; i < 2; ++i) {
      InFlightWorker worker;
      // The shell leads its own group, so a signal sent to this id reaches the grandchild as well.
      worker.pgid = w[i].pid;
      worker.units = 1;
      // For a paused engine the groups are stopped and flagged, so that start has something to
      // continue and stop has to kill processes that are stopped.
      if (state == EngineState::paused) {
        EXPECT_TRUE(kill_group(w[i].pid, SIGSTOP).ok());
        worker.stopped = true;
      }
      t.engine->inner.in_flight.emplace(ids[i], std::move(worker));
      // Matches worker.units, so that giving back both records' units brings the budget from 2 to
      // 0.
      EXPECT_TRUE(t.budget->try_acquire(1).granted);
    }
  }
  ~Running() {
    // Also runs when an ASSERT leaves the test early, so no sleeping shell is left behind.
    for (auto& p : w) p.end();
  }
};

// `state_letter`: 'T' stopped, 'S' asleep (running normally), 'X' dead.
bool group_is(const FakeWorkerProcess& p, char state_letter) {
  // Death includes the zombie state: a killed shell keeps its /proc entry until someone waits for
  // it.
  auto check = [&](pid_t pid) {
    char s = process_state(pid);
    if (state_letter == 'X') return dead(pid);
    // A process that normally sleeps may be caught on the CPU, so 'R' passes too.
    if (state_letter == 'S') return s == 'S' || s == 'R';
    return s == state_letter;
  };
  // Signals take effect some time after they are sent, so this polls. Shell and grandchild must
  // both fit in the same look, which shows that the whole group was reached.
  return eventually([&] { return check(p.pid) && check(p.grandchild); }, 60s);
}

// Each case builds a fresh pair of workers, applies one operation and compares engine state,
// marks, job status, kill reason and the real processes.
TEST(EngineOperations, StateMachineWithLiveWorkers) {
  struct Case {
    const char* name;
    EngineState before;
    void (*op)(ToolEngine&);
    EngineState after;
    Marks marks;
    // Expected for both in-flight jobs. After a stop or cancel it equals the status before, since
    // no runner is at work here to finish the jobs.
    JobStatus job_after;
    char processes;  // 'S' running, 'T' stopped, 'X' killed
    // Empty when the operation kills nothing.
    std::optional<KillReason> reason;
  };
  // Repeating an operation is not treated alike: start on a running engine sets all three marks
  // again, while pause on a paused one sets none.
  const Case cases[] = {
      {"start from running", EngineState::running, [](ToolEngine& e) { (void)e.start(); }, EngineState::running,
       {true, true, true}, JobStatus::running, 'S', std::nullopt},
      {"start from paused resumes", EngineState::paused, [](ToolEngine& e) { (void)e.start(); },
       EngineState::running, {true, true, true}, JobStatus::running, 'S', std::nullopt},
      {"pause from running stops groups", EngineState::running, [](ToolEngine& e) { e.pause(); },
       EngineState::paused, {true, true, false}, JobStatus::paused, 'T', std::nullopt},
      {"pause from paused does nothing", EngineState::paused, [](ToolEngine& e) { e.pause(); }, EngineState::paused,
       {false, false, false}, JobStatus::paused, 'T', std::nullopt},
      {"stop from running kills groups", EngineState::running, [](ToolEngine& e) { e.stop(); }, EngineState::idle,
       {true, true, false}, JobStatus::running, 'X', KillReason::stop},
      {"stop from paused kills stopped groups", EngineState::paused, [](ToolEngine& e) { e.stop(); },
       EngineState::idle, {true, true, false}, JobStatus::paused, 'X', KillReason::stop},
      {"cancel in flight kills, status left to the runner", EngineState::running,
       [](ToolEngine& e) { e.cancel_jobs({1, 2}); }, EngineState::running, {false, true, false}, JobStatus::running,
       'X', KillReason::cancel},
      {"stop keeps the reason of a kill just before it", EngineState::running,
       [](ToolEngine& e) {
         // The cancel comes first and records its reason; the stop that follows makes the engine
         // idle but must leave that reason in place.
         e.cancel_jobs({1, 2});
         e.stop();
       },
       EngineState::idle, {true, true, false}, JobStatus::running, 'X', KillReason::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running r(c.before);
    // A failed start leaves -1 here, and dead() would report such a pid as gone, so the kill cases
    // would pass without having killed anything.
    ASSERT_GT(r.w[0].grandchild, 1);
    // The fixture's default runtime is an error, which start() refuses. Set before clear_marks, so
    // that no mark from this call is taken for one of the operation's.
    r.t.engine->set_runtime_status(shell_runtime("/nonexistent"));
    r.t.clear_marks();
    c.op(*r.t.engine);
    Marks m = marks_of(r.t);
    EXPECT_EQ(m.meta, c.marks.meta);
    EXPECT_EQ(m.queue, c.marks.queue);
    EXPECT_EQ(m.woken, c.marks.woken);
    // Held while group_is polls, which works because that reads only /proc and needs nothing from
    // the engine.
    std::lock_guard lock(r.t.engine->mutex);
    auto& in = r.t.engine->inner;
    EXPECT_EQ(in.state, c.after);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(in.jobs.find(r.ids[i])->status, c.job_after);
      // at() throws when the record is missing, so this also checks that a killed worker stays in
      // in_flight.
      EXPECT_EQ(in.in_flight.at(r.ids[i]).kill_reason, c.reason);
      EXPECT_TRUE(group_is(r.w[i], c.processes)) << "worker " << i;
    }
    // The queued job is the control: none of the operations may change it, and start alone does
    // not launch it.
    EXPECT_EQ(in.jobs.find(3)->status, JobStatus::queued);
  }
}

// Pausing must follow what the signals achieved: one worker has a live group, the other's record
// points to a group that no longer exists.
TEST(EngineOperations, PauseOnlyCountsWorkersItReallyStopped) {
  Running r(EngineState::running);
  {
    // A group that is gone: the signal cannot be delivered.
    SpawnOptions opts{"/bin/true", {}, current_environment(), ChildStreams::Pipes, ""};
    auto gone = spawn_process(opts);
    ASSERT_TRUE(gone.ok());
    // An unreaped zombie would still accept a signal, so the process has to be waited for before
    // its group counts as gone.
    ASSERT_TRUE(wait_process(gone->pid).ok());
    std::lock_guard lock(r.t.engine->mutex);
    // Only the record changes; the real second worker lives on until Running ends it.
    r.t.engine->inner.in_flight.at(r.ids[1]).pgid = gone->pid;
  }
  r.t.clear_marks();
  r.t.engine->pause();
  std::lock_guard lock(r.t.engine->mutex);
  auto& in = r.t.engine->inner;
  EXPECT_TRUE(in.in_flight.at(r.ids[0]).stopped);
  EXPECT_EQ(in.jobs.find(r.ids[0])->status, JobStatus::paused);
  EXPECT_FALSE(in.in_flight.at(r.ids[1]).stopped);
  EXPECT_EQ(in.jobs.find(r.ids[1])->status, JobStatus::running);
  // The second job kept its status, so it must not be reported as changed.
  EXPECT_EQ(in.dirty, (std::unordered_set<std::uint64_t>{r.ids[0]}));
}

// Without any workers, pause leaves an idle engine unmarked, while stop still sets the meta and
// queue marks but does not wake the scheduler.
TEST(EngineOperations, IdleEngine) {
  TestEngine t;
  t.engine->set_runtime_status(shell_runtime("/nonexistent"));
  t.clear_marks();
  t.engine->pause();
  Marks m = marks_of(t);
  EXPECT_FALSE(m.meta || m.queue || m.woken);
  t.engine->stop();
  m = marks_of(t);
  EXPECT_TRUE(m.meta && m.queue);
  EXPECT_FALSE(m.woken);
  t.clear_marks();
  // An engine may start without queued jobs.
  EXPECT_TRUE(t.engine->start().ok());
  m = marks_of(t);
  EXPECT_TRUE(m.meta && m.queue && m.woken);
}

// The first cases fix the order of the checks. With runtime, tool check and output folder all bad,
// the runtime's message wins; with the runtime repaired, the tool's own message comes before the
// one about the folder.
TEST(EngineOperations, StartRefusals) {
  TempDir d;
  write_file(d / "a-file", "x");
  struct Case {
    const char* name;
    ToolId tool;
    RuntimeStatus runtime;
    // The refusal the FakeTool returns from start_check; empty lets the output check decide.
    std::optional<std::string> own;
    nlohmann::json settings;
    std::string expected;
  };
  const WorkerRuntime ok = shell_runtime("/nonexistent");
  std::vector<Case> cases = {
      {"runtime first", ToolId::split, error("The runtime is missing."), "Bad ranges",
       {{"outputMode", "folder"}}, "The runtime is missing."},
      {"own check before output check", ToolId::split, ok, "Bad ranges", {{"outputMode", "folder"}}, "Bad ranges"},
      {"folder without folder", ToolId::compress, ok, std::nullopt, {{"outputMode", "folder"}},
       "Choose an output folder first."},
      {"folder that is a file", ToolId::compress, ok, std::nullopt,
       {{"outputMode", "folder"}, {"outputDir", (d / "a-file").string()}},
       "Output folder does not exist: " + (d / "a-file").string()},
      {"folder that is missing", ToolId::compress, ok, std::nullopt,
       {{"outputMode", "folder"}, {"outputDir", (d / "none").string()}},
       "Output folder does not exist: " + (d / "none").string()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngine t({.tool = c.tool});
    t.tool->start_refusal = c.own;
    ASSERT_TRUE(t.engine->set_settings(c.settings).ok());
    t.engine->set_runtime_status(std::move(c.runtime));
    {
      std::lock_guard lock(t.engine->mutex);
      // Planted so the end of the loop can show that a refused start keeps the earlier fatal
      // message. A successful start clears it, as StartClearsFatal checks.
      t.engine->inner.fatal = "earlier";
    }
    t.clear_marks();
    Status s = t.engine->start();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.expected);
    Marks m = marks_of(t);
    EXPECT_FALSE(m.meta || m.queue || m.woken);
    std::lock_guard lock(t.engine->mutex);
    EXPECT_EQ(t.engine->inner.state, EngineState::idle);
    EXPECT_EQ(t.engine->inner.fatal, "earlier");
  }
  // Replace mode reaches start only through a stored file (normalising turns it into suffix
  // for tools that may not replace); the check itself:
  EXPECT_EQ(validate_output_settings({OutputMode::replace, "", std::nullopt, ConflictPolicy::rename}, false).error(),
            "This tool can't replace the original file.");
  // The second argument says whether the tool may replace originals, so the same settings pass
  // here.
  EXPECT_TRUE(validate_output_settings({OutputMode::replace, "", std::nullopt, ConflictPolicy::rename}, true).ok());
  EXPECT_TRUE(validate_output_settings({OutputMode::folder, "", d.path(), ConflictPolicy::rename}, false).ok());
}

TEST(EngineOperations, StartClearsFatal) {
  TestEngine t;
  t.engine->set_runtime_status(shell_runtime("/nonexistent"));
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.fatal = "A component is missing";
    t.engine->inner.state = EngineState::paused;
  }
  ASSERT_TRUE(t.engine->start().ok());
  std::lock_guard lock(t.engine->mutex);
  EXPECT_FALSE(t.engine->inner.fatal.has_value());
  EXPECT_EQ(t.engine->inner.state, EngineState::running);
}

// One job of every status; the list operations act only on the statuses they accept.
struct Mixed {
  TestEngine t;
  std::uint64_t queued, running, paused, done, skipped, failed, cancelled;
  Mixed() {
    queued = t.add_job(JobStatus::queued);
    running = t.add_job(JobStatus::running);
    paused = t.add_job(JobStatus::paused);
    done = t.add_job(JobStatus::done);
    skipped = t.add_job(JobStatus::skipped);
    failed = t.add_job(JobStatus::failed);
    cancelled = t.add_job(JobStatus::cancelled);
    std::lock_guard lock(t.engine->mutex);
    // Finished jobs carry the traces of an earlier run, so that a retry can be seen to clear most
    // of them and keep the log and the page count.
    for (auto id : {done, skipped, failed, cancelled}) {
      Job& j = *t.engine->inner.jobs.find(id);
      j.attempts = 2;
      j.message = "was";
      j.errorKind = JobErrorKind::crashed;
      j.finishedAt = 5;
      j.output = "/out.pdf";
      j.pages = 7;
      j.progress = 0.5;
      t.engine->inner.append_log(id, "line");
    }
    // Records with no process behind them, which make these two jobs look in flight to the list
    // operations. The tests on Mixed do not cancel either of them.
    t.engine->inner.in_flight[running].pgid = -1;
    t.engine->inner.in_flight[paused].pgid = -1;
  }
  // This and the two readers below copy under the mutex, so they must be called without holding
  // it.
  std::vector<std::uint64_t> order() {
    std::lock_guard lock(t.engine->mutex);
    std::vector<std::uint64_t> ids;
    for (const Job& j : t.engine->inner.jobs) ids.push_back(j.id);
    return ids;
  }
  std::unordered_set<std::uint64_t> dirty() {
    std::lock_guard lock(t.engine->mutex);
    return t.engine->inner.dirty;
  }
  std::vector<std::uint64_t> removed() {
    std::lock_guard lock(t.engine->mutex);
    return t.engine->inner.removed;
  }
};

TEST(EngineOperations, CancelJobs) {
  Mixed m;
  m.t.clear_marks();
  // The finished job, the unknown id 999 and the repeated id must all have no effect; just the
  // queued job changes.
  m.t.engine->cancel_jobs({m.queued, m.done, 999, m.queued});
  Job q = m.t.job(m.queued);
  EXPECT_EQ(q.status, JobStatus::cancelled);
  EXPECT_EQ(q.message, "Cancelled");
  // It was cancelled while still waiting, so there is no finish time to record.
  EXPECT_FALSE(q.finishedAt.has_value());
  EXPECT_EQ(m.t.job(m.done).status, JobStatus::done);
  EXPECT_EQ(m.dirty(), (std::unordered_set<std::uint64_t>{m.queued}));
  Marks marks = marks_of(m.t);
  EXPECT_FALSE(marks.meta || marks.woken);
  EXPECT_TRUE(marks.queue);
}

TEST(EngineOperations, RetryJobsRequeuesFinishedKeepingLogAndPages) {
  Mixed m;
  m.t.clear_marks();
  // The running job is passed over because it has not finished, and 999 because it does not exist.
  m.t.engine->retry_jobs({m.running, m.cancelled, m.failed, 999});
  for (auto id : {m.cancelled, m.failed}) {
    Job j = m.t.job(id);
    EXPECT_EQ(j.status, JobStatus::queued);
    EXPECT_EQ(j.attempts, 0u);
    EXPECT_FALSE(j.message || j.errorKind || j.finishedAt || j.output);
    EXPECT_EQ(j.progress, 0);
    EXPECT_EQ(j.pages, 7u);
    EXPECT_EQ(m.t.engine->job_log(id), std::vector<std::string>{"line"});
  }
  EXPECT_EQ(m.t.job(m.running).status, JobStatus::running);
  EXPECT_EQ(m.dirty(), (std::unordered_set<std::uint64_t>{m.cancelled, m.failed}));
  // Woken even when nothing changed.
  m.t.clear_marks();
  m.t.engine->retry_jobs({999});
  EXPECT_TRUE(marks_of(m.t).woken);
  // retry_failed takes only failed jobs.
  Mixed n;
  // A second Mixed is needed, since the first one's failed job is already queued again.
  n.t.engine->retry_failed();
  EXPECT_EQ(n.t.job(n.failed).status, JobStatus::queued);
  EXPECT_EQ(n.t.job(n.cancelled).status, JobStatus::cancelled);
  EXPECT_EQ(n.t.job(n.done).status, JobStatus::done);
}

TEST(EngineOperations, RemoveAndClearNeverTouchActiveJobs) {
  Mixed m;
  {
    std::lock_guard lock(m.t.engine->mutex);
    // Marked as changed first, to show that removal also takes the id out of `dirty`; an id must
    // not be announced as both changed and removed.
    m.t.engine->inner.mark_dirty(m.done);
  }
  m.t.engine->remove_jobs({m.paused, m.done, 999, m.queued, m.running, m.done});
  EXPECT_EQ(m.order(), (std::vector<std::uint64_t>{m.running, m.paused, m.skipped, m.failed, m.cancelled}));
  // Removals are noted in the order given, not in list order: the queued job stands first in the
  // list but was named after the done one. The second mention of the done job adds nothing.
  EXPECT_EQ(m.removed(), (std::vector<std::uint64_t>{m.done, m.queued}));
  EXPECT_EQ(m.dirty().count(m.done), 0u);
  EXPECT_TRUE(m.t.engine->job_log(m.done).empty());

  // Seven jobs less the two removed leave five, and naming active statuses takes away none of
  // them.
  m.t.engine->clear_jobs({JobStatus::running, JobStatus::paused});
  EXPECT_EQ(m.order().size(), 5u);
  m.t.engine->clear_jobs({JobStatus::failed, JobStatus::cancelled, JobStatus::running});
  EXPECT_EQ(m.order(), (std::vector<std::uint64_t>{m.running, m.paused, m.skipped}));
  // The list keeps growing over several calls, so the ids from remove_jobs still stand before
  // those from clear_jobs.
  EXPECT_EQ(m.removed(), (std::vector<std::uint64_t>{m.done, m.queued, m.failed, m.cancelled}));
}

// Given jobs that are queued go to the front in the order given, and the rest keep their old
// order: {2, 0} turns a, b, c, d into c, a, b, d.
TEST(EngineOperations, PrioritizeMovesQueuedJobsToTheFrontAndMarksAll) {
  struct Case {
    std::vector<int> given;  // indexes into the jobs a, b, c, d (d is done)
    std::vector<int> order;
  };
  const Case cases[] = {
      {{2, 0}, {2, 0, 1, 3}},
      {{3, 1}, {1, 0, 2, 3}},     // a done job takes no place
      {{2, 2, 0}, {2, 0, 1, 3}},  // a repeated id keeps its first place
      {{}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    TestEngine t;
    std::uint64_t ids[4] = {t.add_job(JobStatus::queued), t.add_job(JobStatus::queued), t.add_job(JobStatus::queued),
                            t.add_job(JobStatus::done)};
    t.clear_marks();
    std::vector<std::uint64_t> given;
    for (int i : c.given) given.push_back(ids[i]);
    // Each case also passes an unknown id, which must not disturb the order.
    given.push_back(999);
    t.engine->prioritize_jobs(given);
    std::lock_guard lock(t.engine->mutex);
    std::vector<std::uint64_t> order, expected;
    for (const Job& j : t.engine->inner.jobs) order.push_back(j.id);
    for (int i : c.order) expected.push_back(ids[i]);
    EXPECT_EQ(order, expected);
    // All four jobs are marked, even when the call moved none.
    EXPECT_EQ(t.engine->inner.dirty.size(), 4u);
    EXPECT_TRUE(t.engine->inner.queue_dirty);
    // Lookup by position has to follow the reordering, or an id would lead to the wrong place in
    // the list.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t.engine->inner.jobs.position(expected[i]), std::ptrdiff_t(i));
  }
}

// New settings are laid over the tool's defaults, not over the current values, and numbers out of
// range are clamped: 100 parallel files become 64, 0 becomes 1, and 50 retries become 10.
TEST(EngineOperations, SetSettingsOverlaysOnDefaults) {
  struct Case {
    nlohmann::json given;
    std::optional<std::string> error_prefix;
    std::uint32_t parallel;
    std::uint32_t retries;
  };
  // TestEngine uses the compress tool unless told otherwise, so its defaults are the ones to
  // expect.
  const std::uint32_t dflt = ToolSettings::defaults(ToolId::compress).run.parallelFiles;
  const Case cases[] = {
      {{{"parallelFiles", 100}}, std::nullopt, 64, 1},
      {{{"parallelFiles", 0}, {"maxRetries", 50}}, std::nullopt, 1, 10},
      {"not an object", std::nullopt, dflt, 1},
      {{{"maxRetries", 3}}, std::nullopt, dflt, 3},  // parallelFiles back to its default
      {{{"parallelFiles", "two"}}, "Invalid settings: ", 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.dump());
    TestEngine t;
    {
      std::lock_guard lock(t.engine->mutex);
      // With 7 in both fields beforehand, the row with the wrong type can show that a rejected
      // call changes neither.
      t.engine->inner.settings.run.parallelFiles = 7;
      t.engine->inner.settings.run.maxRetries = 7;
    }
    t.clear_marks();
    Status s = t.engine->set_settings(c.given);
    std::lock_guard lock(t.engine->mutex);
    if (c.error_prefix) {
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(s.error().starts_with(*c.error_prefix)) << s.error();
      EXPECT_FALSE(t.engine->inner.queue_dirty);
    } else {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_TRUE(t.engine->inner.queue_dirty);
    }
    EXPECT_EQ(t.engine->inner.settings.run.parallelFiles, c.parallel);
    EXPECT_EQ(t.engine->inner.settings.run.maxRetries, c.retries);
    // Changed settings need the queue file saved but do not set the meta mark.
    EXPECT_FALSE(t.engine->inner.meta_dirty);
  }
}

TEST(EngineOperations, JobLogKeepsTheLast400Lines) {
  TestEngine t;
  auto id = t.add_job(JobStatus::queued);
  {
    std::lock_guard lock(t.engine->mutex);
    for (int i = 0; i < 405; ++i) t.engine->inner.append_log(id, "line " + std::to_string(i));
  }
  auto log = t.engine->job_log(id);
  ASSERT_EQ(log.size(), 400u);
  EXPECT_EQ(log.front(), "line 5");
  EXPECT_EQ(log.back(), "line 404");
  EXPECT_TRUE(t.engine->job_log(999).empty());
}

// Follows two in-flight jobs through shutdown, then reads the queue file back to see that the disk
// agrees with memory.
TEST(EngineOperations, ShutdownRequeuesKillsDeletesPartialsAndSaves) {
  Running r(EngineState::running);
  auto& t = r.t;
  // This name carries the partial marker and the next one does not, which decides what shutdown
  // may delete.
  fs::path partial = t.dir / ".in1.1.vrm-partial.pdf";
  fs::path not_ours = t.dir / "keep-me.pdf";
  write_file(partial, "partial");
  write_file(not_ours, "user file");
  {
    std::lock_guard lock(t.engine->mutex);
    auto& in = t.engine->inner;
    // Shutdown takes back the interrupted attempt, so 1 becomes 0. The other job has 0 already and
    // must stay there, as an unsigned count would wrap.
    in.jobs.find(r.ids[0])->attempts = 1;
    in.jobs.find(r.ids[0])->message = "Retrying after: x";
    in.jobs.find(r.ids[0])->progress = 0.5;
    in.in_flight.at(r.ids[0]).plan.outputs.push_back({t.dir / "in1_compressed.pdf", partial, false});
    // A damaged record can never delete a user's file.
    in.in_flight.at(r.ids[1]).plan.outputs.push_back({t.dir / "x.pdf", not_ours, false});
  }
  ASSERT_EQ(t.budget->in_use(), 2u);
  t.engine->shutdown();
  EXPECT_EQ(t.budget->in_use(), 0u);
  EXPECT_FALSE(t.engine->is_busy());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(not_ours));
  EXPECT_TRUE(group_is(r.w[0], 'X'));
  EXPECT_TRUE(group_is(r.w[1], 'X'));
  Job j = t.job(r.ids[0]);
  EXPECT_EQ(j.status, JobStatus::queued);
  EXPECT_EQ(j.attempts, 0u);
  // The message survives the requeue, while progress starts again from 0.
  EXPECT_EQ(j.message, "Retrying after: x");
  EXPECT_EQ(j.progress, 0);
  EXPECT_EQ(t.job(r.ids[1]).attempts, 0u);  // not below 0
  {
    std::lock_guard lock(t.engine->mutex);
    EXPECT_TRUE(t.engine->inner.shutting_down);
    EXPECT_EQ(t.engine->inner.state, EngineState::running);  // stored as it was
    EXPECT_TRUE(t.engine->inner.dirty.empty());
  }
  std::ifstream in(t.engine->queue_path());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto stored = Persisted::from_json(text);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->state, EngineState::running);
  // Both workers' jobs were put back in the queue before saving, so the file lists three jobs and
  // none in flight.
  EXPECT_TRUE(stored->in_flight.empty());
  ASSERT_EQ(stored->jobs.size(), 3u);
  EXPECT_EQ(stored->jobs[0].status, JobStatus::queued);
  EXPECT_EQ(stored->jobs[0].attempts, 0u);

  // Nothing starts after it, and a second call only writes the file again.
  t.engine->set_runtime_status(shell_runtime("/bin/true"));
  // start() still reports success, but the pass run by hand below must launch nothing, although
  // jobs are queued and budget units are free.
  ASSERT_TRUE(t.engine->start().ok());
  t.engine->scheduler_pass();
  EXPECT_FALSE(t.engine->is_busy());
  // Deleted so that its return proves the second shutdown wrote it.
  fs::remove(t.engine->queue_path());
  t.engine->shutdown();
  EXPECT_TRUE(fs::exists(t.engine->queue_path()));
}

}  // namespace
}  // namespace keslo::testing
