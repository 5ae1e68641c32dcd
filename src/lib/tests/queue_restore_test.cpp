/*
 * Checks how a stored queue becomes a usable one at start-up, and how traces of an interrupted run
 * are cleared. The restore tests build a Persisted value with job() and stored(), pass it to
 * restore_queue, and look at the state, jobs, next id and settings that come back. The file tests
 * feed read_queue_file input it has to refuse. The recovery tests pass in-flight records to
 * partials_to_delete and recover_in_flight, using real files and real child processes, so that
 * both what is removed and what is spared can be seen.
 */
#include "lib/queue_restore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {
using testing::TempDir;
namespace fs = std::filesystem;

// Fills the run fields with values other than their cleared ones, so a test can tell a field that
// was reset from one that was kept.
Job job(std::uint64_t id, JobStatus status) {
  Job j;
  j.id = id;
  j.input = "/in/" + std::to_string(id) + ".pdf";
  j.status = status;
  j.stage = "OCR";
  j.stageCurrent = 3;
  j.stageTotal = 9;
  j.progress = 0.4;
  j.startedAt = 100;
  j.activeMs = 5000;
  j.warnings = 2;
  j.attempts = 2;
  j.outputSize = 77;
  return j;
}

// Settings are an empty object, so nothing stored overrides the defaults unless a test replaces
// them.
Persisted stored(EngineState state, std::vector<Job> jobs, std::uint64_t next_id = 1) {
  Persisted p;
  p.state = state;
  p.jobs = std::move(jobs);
  p.next_id = next_id;
  p.settings = nlohmann::json::object();
  return p;
}

TEST(RestoreQueue, NoStoredQueueGivesIdleDefaults) {
  RestoredQueue q = restore_queue(ToolId::compress, std::nullopt, 8);
  EXPECT_EQ(q.state, EngineState::idle);
  EXPECT_TRUE(q.jobs.empty());
  EXPECT_EQ(q.next_id, 1u);
  auto defaults = ToolSettings::defaults(ToolId::compress, 8);
  // The restored settings come back normalised, so the expected ones must be normalised too before
  // the two are compared.
  defaults.normalize();
  EXPECT_EQ(*q.settings, defaults);
}

struct StateCase {
  const char* what;
  EngineState stored_state;
  std::vector<JobStatus> statuses;
  EngineState expected;
};

TEST(RestoreQueue, EngineStateTable) {
  // The result depends on the stored state and on whether a job is left to run. A running queue
  // with work left comes back paused instead of resuming by itself, and a paused one with nothing
  // left becomes idle.
  const StateCase cases[] = {
      {"running with only finished jobs", EngineState::running, {JobStatus::done, JobStatus::failed}, EngineState::idle},
      {"idle with a running job", EngineState::idle, {JobStatus::running}, EngineState::idle},
      {"paused with a paused job", EngineState::paused, {JobStatus::paused}, EngineState::paused},
      {"running with a queued job", EngineState::running, {JobStatus::done, JobStatus::queued}, EngineState::paused},
      {"idle with queued jobs", EngineState::idle, {JobStatus::queued}, EngineState::idle},
      {"paused with nothing", EngineState::paused, {}, EngineState::idle},
  };
  for (const auto& c : cases) {
    std::vector<Job> jobs;
    // Ids count from 1, well below the stored next id of 10, so neither duplicates nor a raised
    // next id play a part here.
    for (std::size_t i = 0; i < c.statuses.size(); ++i) jobs.push_back(job(i + 1, c.statuses[i]));
    RestoredQueue q = restore_queue(ToolId::ocr, stored(c.stored_state, jobs, 10), 8);
    EXPECT_EQ(q.state, c.expected) << c.what;
  }
}

TEST(RestoreQueue, InterruptedJobsGoBackToTheQueueKeepingTheirResults) {
  // Running and paused jobs both count as interrupted; the finished third job shows that the reset
  // does not touch the rest.
  RestoredQueue q = restore_queue(ToolId::ocr, stored(EngineState::running, {job(1, JobStatus::running),
                                                                            job(2, JobStatus::paused),
                                                                            job(3, JobStatus::done)}, 4), 8);
  ASSERT_EQ(q.jobs.size(), 3u);
  for (int i : {0, 1}) {
    const Job& j = q.jobs[i];
    EXPECT_EQ(j.status, JobStatus::queued);
    EXPECT_EQ(j.message, "Interrupted — will restart");
    // The optional fields must be empty, not zero: startedAt goes from 100 to no value, while the
    // plain counters below go to 0.
    EXPECT_FALSE(j.stage);
    EXPECT_FALSE(j.stageTotal);
    EXPECT_FALSE(j.startedAt);
    EXPECT_EQ(j.stageCurrent, 0);
    EXPECT_EQ(j.progress, 0);
    EXPECT_EQ(j.activeMs, 0u);
    EXPECT_EQ(j.warnings, 0u);
    EXPECT_EQ(j.attempts, 2u) << "the attempt count stays as stored";
    EXPECT_EQ(j.outputSize, 77u);
  }
  EXPECT_EQ(q.jobs[2], job(3, JobStatus::done)) << "finished jobs stay as stored";
}

TEST(RestoreQueue, NextIdRisesAboveEveryJob) {
  // The highest id is 7, so a stored 0 becomes 8. With no jobs the lowest next id is 1, and a
  // stored 40 stays because it is already above 3.
  EXPECT_EQ(restore_queue(ToolId::split, stored(EngineState::idle, {job(3, JobStatus::done), job(7, JobStatus::done)}, 0), 8).next_id, 8u);
  EXPECT_EQ(restore_queue(ToolId::split, stored(EngineState::idle, {}, 0), 8).next_id, 1u);
  EXPECT_EQ(restore_queue(ToolId::split, stored(EngineState::idle, {job(3, JobStatus::done)}, 40), 8).next_id, 40u);
}

TEST(RestoreQueue, ADuplicateIdKeepsTheFirstPlaceWithTheLaterContent) {
  Job first = job(5, JobStatus::done);
  Job other = job(6, JobStatus::done);
  Job second = job(5, JobStatus::failed);
  second.message = "later";
  // Ids 5, 6, 5 come back as 5, 6: the last record replaces the content of the first one without
  // moving it behind 6.
  RestoredQueue q = restore_queue(ToolId::compress, stored(EngineState::idle, {first, other, second}, 9), 8);
  ASSERT_EQ(q.jobs.size(), 2u);
  EXPECT_EQ(q.jobs[0].id, 5u);
  EXPECT_EQ(q.jobs[0].message, "later");
  EXPECT_EQ(q.jobs[1].id, 6u);
}

TEST(RestoreQueue, StoredSettingsOverDefaultsNormalisedOrDefaultsWhenTheyDoNotRead) {
  auto with_settings = [](nlohmann::json settings) {
    // One queued job goes along, so that a test can see that unreadable settings do not cost the
    // user the queue.
    Persisted p = stored(EngineState::idle, {job(1, JobStatus::queued)}, 2);
    p.settings = std::move(settings);
    return restore_queue(ToolId::compress, p, 8);
  };
  // Values out of range are pulled to the nearest limit, not refused: 500 parallel files become
  // 64, 99 retries become 10, and 0 parallel files become 1.
  EXPECT_EQ(with_settings({{"parallelFiles", 500}, {"maxRetries", 99}}).settings->run.parallelFiles, 64u);
  EXPECT_EQ(with_settings({{"parallelFiles", 500}, {"maxRetries", 99}}).settings->run.maxRetries, 10u);
  EXPECT_EQ(with_settings({{"parallelFiles", 0}}).settings->run.parallelFiles, 1u);

  auto defaults = ToolSettings::defaults(ToolId::compress, 8);
  defaults.normalize();
  // Three ways to be unreadable: not an object at all, a word that is no known mode, and a text
  // where a number belongs.
  for (nlohmann::json broken : {nlohmann::json::array({1, 2}), nlohmann::json{{"outputMode", "sideways"}},
                                nlohmann::json{{"parallelFiles", "four"}}}) {
    RestoredQueue q = with_settings(broken);
    EXPECT_EQ(*q.settings, defaults) << broken.dump();
    EXPECT_EQ(q.jobs.size(), 1u) << "jobs are restored all the same";
  }
}

void touch(const fs::path& p) { testing::write_file(p); }

TEST(ReadQueueFile, PassesOverWhatCannotBeUsed) {
  TempDir dir;
  EXPECT_FALSE(read_queue_file(dir.path() / "missing.json"));
  // The object is never closed, as in a file whose writing was cut short.
  std::ofstream(dir.path() / "broken.json") << "{\"version\":1";
  EXPECT_FALSE(read_queue_file(dir.path() / "broken.json"));
  // The byte 0xff cannot occur in UTF-8, so this is not valid JSON text either.
  std::ofstream(dir.path() / "latin1.json", std::ios::binary) << "\xff\xfe";
  EXPECT_FALSE(read_queue_file(dir.path() / "latin1.json"));
}

TEST(RecoverInFlight, ListsOnlyPartialNames) {
  // This record form holds a single path; the text file beside it is derived by swapping the
  // extension.
  EXPECT_EQ(partials_to_delete(InFlightV1{4242, "/p.vrm-partial.pdf"}),
            (std::vector<fs::path>{"/p.vrm-partial.pdf", "/p.vrm-partial.txt"}));
  // A damaged or tampered file cannot make start-up delete the user's own folders.
  const InFlight tampered = InFlightV2{7, {"/home/u", "/home/u/out.vrm-partial", "/x.vrm-partial/docs", "/"}};
  // The marker has to be in the last part of the path. "/x.vrm-partial/docs" has it only in a
  // parent folder, so it is not listed.
  EXPECT_EQ(partials_to_delete(tampered), (std::vector<fs::path>{"/home/u/out.vrm-partial"}));
}

TEST(RecoverInFlight, DeletesOnlyRecordedPartials) {
  TempDir dir;
  fs::path partial = dir.path() / "a.vrm-partial.pdf";
  fs::path sidecar = dir.path() / "a.vrm-partial.txt";
  fs::path partial_dir = dir.path() / "b.vrm-partial";
  fs::path original = dir.path() / "a.pdf";
  touch(partial);
  touch(sidecar);
  fs::create_directory(partial_dir);
  // A file inside the folder means that an ordinary remove of an empty directory would not be
  // enough.
  touch(partial_dir / "0001.part");
  touch(original);

  // Id 0 must not be passed on to kill: POSIX would then signal the caller's own process group,
  // which includes this test run.
  recover_in_flight(InFlightV1{0, partial});
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(sidecar)) << "the older form also deletes the text sidecar";

  // The last path does not exist; a partial that has already gone must not make recovery fail.
  recover_in_flight(InFlightV2{0, {partial_dir, original, dir.path() / "gone.vrm-partial"}});
  EXPECT_FALSE(fs::exists(partial_dir));
  EXPECT_TRUE(fs::exists(original)) << "a recorded path that is not a partial is never deleted";
}

// A process whose command line names the worker script: killed with its group. One that
// does not: left alone, although the record names its id.
TEST(RecoverInFlight, SignalsOnlyProcessesThatAreStillWorkers) {
  auto start = [](std::vector<std::string> args) {
    SpawnOptions options;
    options.program = "/usr/bin/python3";
    options.args = std::move(args);
    options.env = current_environment();
    auto child = spawn_process(options);
    EXPECT_TRUE(child.ok());
    // The -1 is caught by the ASSERT_GT checks below. Passed on to kill, it would address every
    // process the user may signal.
    return child.ok() ? child->pid : -1;
  };
  // Python hands arguments after the -c script to the script, which ignores this one. It serves
  // only to put the worker's name on the command line.
  pid_t worker = start({"-c", "import time; time.sleep(60)", "vrm_worker.py"});
  pid_t other = start({"-c", "import time; time.sleep(60)"});
  ASSERT_GT(worker, 1);
  ASSERT_GT(other, 1);
  // Give both a moment to exec, so their command lines are the final ones.
  for (int i = 0; i < 50; ++i) {
    // Polls for up to 50 times 20 ms, about one second, and stops once both command lines have
    // more than one argument.
    auto a = read_process_cmdline(worker);
    auto b = read_process_cmdline(other);
    if (a && b && a->size() > 1 && b->size() > 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The path lists are empty, so only the handling of the process is tested.
  recover_in_flight(InFlightV2{static_cast<std::uint32_t>(worker), {}});
  recover_in_flight(InFlightV2{static_cast<std::uint32_t>(other), {}});

  auto status = wait_process(worker);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  // Signal 0 sends nothing and only asks whether the process exists. The sleeper is then killed
  // and waited for, so that it does not outlive the test.
  EXPECT_EQ(kill(other, 0), 0) << "a plain process is left alone";
  (void)kill_group(other, SIGKILL);
  (void)wait_process(other);
}

}  // namespace
}  // namespace keslo
