#include <gtest/gtest.h>

#include "engine/tests/engine_fixture.h"

namespace keslo::testing {
namespace {

using namespace std::chrono_literals;

TEST(EmitPass, CoalescesAndOrdersKinds) {
  TestEngine t;
  auto a = t.add_job(JobStatus::queued);
  auto b = t.add_job(JobStatus::done);
  auto c = t.add_job(JobStatus::cancelled);
  t.engine->emit_pass();  // the first meta event
  t.rec->take();
  t.engine->emit_pass();
  EXPECT_TRUE(t.rec->take().empty()) << "nothing marked, nothing sent";

  {
    std::lock_guard lock(t.engine->mutex);
    auto& in = t.engine->inner;
    for (int i = 1; i <= 10; ++i) {
      in.jobs.find(a)->progress = i / 10.0;
      in.mark_dirty(a);
    }
    in.mark_dirty(c);
    (void)in.remove_job(c);  // changed and removed in one pass: only "removed"
    in.mark_dirty(12345);    // vanished id: dropped
    in.meta_dirty = true;
    in.finished = true;
  }
  t.engine->emit_pass();
  auto events = t.rec->take();
  ASSERT_EQ(event_names(events), (std::vector<std::string>{"engine://compress/jobs", "engine://compress/meta",
                                                     "engine://compress/finished"}));
  const auto& jobs = events[0].payload;
  ASSERT_EQ(jobs["upserts"].size(), 1u);
  EXPECT_EQ(jobs["upserts"][0]["id"], a);
  EXPECT_EQ(jobs["upserts"][0]["progress"], 1.0);
  EXPECT_EQ(jobs["upserts"][0].size(), 25u);
  EXPECT_EQ(jobs["removed"], nlohmann::json::array({c}));
  EXPECT_EQ(events[1].payload["state"], "idle");
  EXPECT_TRUE(events[1].payload["fatal"].is_null());
  EXPECT_TRUE(events[1].payload["settings"].is_object());
  // Counted over the whole list: b is done, the cancelled job was removed, a is queued.
  EXPECT_EQ(payload_text(events[2].payload), R"({"done":1,"failed":0,"skipped":0})");
  (void)b;
  EXPECT_EQ(t.rec->attention, 1);

  t.engine->emit_pass();
  EXPECT_TRUE(t.rec->take().empty()) << "marks are taken once";
}

TEST(EmitPass, PayloadsAreSortedDataAndUnwritablePathsDoNotThrow) {
  TestEngine t;
  auto id = t.add_job(JobStatus::queued, "/in/a \"quote\" </script>\u2028.pdf");
  auto bad = t.add_job(JobStatus::queued, "/in/bad\xff.pdf");
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.mark_dirty(id);
    t.engine->inner.mark_dirty(bad);
  }
  t.engine->emit_pass();
  auto jobs = t.rec->named("/jobs");
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].payload["upserts"].size(), 1u);  // the unwritable job is left out
  const std::string& text = jobs[0].text;
  EXPECT_TRUE(text.starts_with(R"({"removed":[],"upserts":[{"activeMs":0,"attempts":0,"baseDir":)")) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["upserts"][0]["input"], "/in/a \"quote\" </script>\u2028.pdf");
  // A snapshot that cannot be written is null rather than an exception.
  EXPECT_TRUE(t.engine->get_snapshot().is_null());
  EXPECT_EQ(t.engine->snapshot_text().text, "null");
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.jobs.erase(bad);
  }
  auto snap = t.engine->get_snapshot();
  EXPECT_EQ(snap["jobs"].size(), 1u);
  EXPECT_EQ(snap["state"], "idle");
  std::vector<std::string> keys;
  for (auto& [k, v] : snap.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"fatal", "jobs", "settings", "state"}));
}

// Jobs with every field in use, texts that need escapes, and floats whose shortest form has no
// exponent (the library writes exponents its own way: "1e-07" for "1e-7").
std::vector<Job> varied_jobs(const fs::path& dir) {
  Job plain;
  plain.input = dir / "plain.pdf";
  plain.baseDir = dir;
  Job full;
  full.input = dir / "a \"quote\" \\ tab\t </script>\u2028 \u00e9.pdf";
  full.inputs = {full.input, dir / "b\x01.pdf"};
  full.name = "Group \"one\"\n";
  full.groupDir = dir / "group";
  full.target = dir / "out" / "merged.pdf";
  full.baseDir = dir;
  full.sizeBytes = 18446744073709551615u;
  full.status = JobStatus::failed;
  full.stage = "Compressing images";
  full.stageCurrent = 3;
  full.stageTotal = 12.5;
  full.pages = 4294967295u;
  full.progress = 0.375;
  full.output = dir / "out" / "a.pdf";
  full.outputs = {dir / "out" / "1.pdf", dir / "out" / "2.pdf"};
  full.outputSize = 0;
  full.extra = nlohmann::json::parse(R"({"z":[1,-2,0.5,"x\u0001"],"a":{"m":null,"b":true},"redaction":{"n":3}})");
  full.message = "Could not read \"a.pdf\": bad xref";
  full.errorKind = JobErrorKind::invalid_input;
  full.attempts = 2;
  full.warnings = 1;
  full.startedAt = 1766300000000;
  full.finishedAt = 1766300000001;
  full.activeMs = 42;
  Job running = plain;
  running.input = dir / "running.pdf";
  running.status = JobStatus::running;
  running.stage = "Starting";
  return {plain, full, running, full, plain};
}

TEST(EventTexts, AreTheBytesTheLibraryWritesForTheSameValues) {
  TestEngine t;
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(t.engine->mutex);
    auto& in = t.engine->inner;
    for (Job job : varied_jobs(t.dir.path())) {
      job.id = in.next_id++;
      job.input += std::to_string(job.id);  // distinct inputs, as the queue has them
      ids.push_back(job.id);
      in.jobs.push_back(job);
    }
    in.fatal = "Runtime \"missing\"";
    in.state = EngineState::paused;
    in.settings.run.parallelFiles = 3;
    in.dirty.clear();
    in.meta_dirty = false;
    // Marked out of queue order: the event lists them in queue order.
    for (auto id : {ids[3], ids[0], ids[4], ids[1]}) in.mark_dirty(id);
    in.removed = {90, 7};
    in.meta_dirty = true;
    in.finished = true;
  }
  const auto jobs = t.engine->inner.jobs.all();
  const EngineMeta meta{EngineState::paused, "Runtime \"missing\"", t.engine->inner.settings};

  EXPECT_EQ(t.engine->snapshot_text().text, payload_text(snapshot_value(meta, jobs)));
  EXPECT_EQ(t.engine->snapshot_text().text, payload_text(t.engine->get_snapshot()));

  t.engine->emit_pass();
  auto events = t.rec->take();
  ASSERT_EQ(event_names(events), (std::vector<std::string>{"engine://compress/jobs", "engine://compress/meta",
                                                     "engine://compress/finished"}));
  nlohmann::json upserts = nlohmann::json::array();
  for (std::size_t i : {0, 1, 3, 4}) upserts.push_back(*job_to_value(jobs[i]));
  EXPECT_EQ(events[0].text, payload_text({{"removed", {90, 7}}, {"upserts", upserts}}));
  EXPECT_EQ(events[1].text, payload_text(meta_event_payload(meta)));
  EXPECT_EQ(events[2].text, payload_text({{"done", 0}, {"failed", 2}, {"skipped", 0}}));
}

TEST(Emitter, BurstBecomesOneEventWithinAPass) {
  TestEngine t;
  auto id = t.add_job(JobStatus::queued);
  auto started = std::chrono::steady_clock::now();
  t.engine->start_tasks();
  // The first pass, 150 ms after the start, sends the initial meta event.
  ASSERT_TRUE(eventually([&] { return !t.rec->named("/meta").empty(); }, 30s));
  auto first = t.rec->named("/meta")[0].at;
  EXPECT_GE(first - started, 140ms);
  t.rec->take();

  auto burst = std::chrono::steady_clock::now();
  {
    // One hold of the lock: a pass can't fall in the middle of the burst, however slowly this
    // thread runs.
    std::lock_guard lock(t.engine->mutex);
    for (int i = 0; i < 50; ++i) {
      t.engine->inner.jobs.find(id)->progress = i / 100.0;
      t.engine->inner.mark_dirty(id);
    }
  }
  ASSERT_TRUE(eventually([&] { return !t.rec->named("/jobs").empty(); }, 30s));
  std::this_thread::sleep_for(400ms);  // two more passes: nothing more may come
  auto events = t.rec->take();
  ASSERT_EQ(events.size(), 1u);
  // Sent by the passes that follow, not held back; the margin is for a busy machine.
  EXPECT_LE(events[0].at - burst, 150ms + 850ms);
  EXPECT_EQ(events[0].payload["upserts"][0]["progress"], 0.49);

  // The scheduler's end-of-run mark: one "finished" event and one attention request.
  {
    std::lock_guard lock(t.engine->mutex);
    t.engine->inner.finished = true;
  }
  ASSERT_TRUE(eventually([&] { return !t.rec->named("/finished").empty(); }, 30s));
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(t.rec->named("/finished").size(), 1u);
  EXPECT_EQ(t.rec->attention, 1);
  t.engine->end_tasks();
}

}  // namespace
}  // namespace keslo::testing
