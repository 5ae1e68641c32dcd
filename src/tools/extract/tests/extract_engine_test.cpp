/*
 * Runs extract jobs through the engine with scripted workers to check how code-style redaction
 * shares one matter between jobs. The first fixture keeps matters in memory and follows the
 * mapping from job to job; the second uses the encrypted store with a keychain that can be held or
 * locked, to check when the key is asked for. Both fixtures install their store for the engine in
 * SetUp and remove it in TearDown.
 */
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "round_trip/matter_files.h"
#include "round_trip/matter_store.h"
#include "round_trip/tests/fake_keychain.h"
#include "tools/tests/engine_test_util.h"

namespace keslo {
namespace {

using namespace keslo::test;

constexpr const char* kMatterId = "0123456789abcdef";

class MapStore : public MatterStore {
 public:
  std::mutex mutex;  // guards matters; a leaf lock
  // The transparent std::less<> lets load() search by string_view without building a std::string.
  std::map<std::string, Matter, std::less<>> matters;
  Result<Matter> load(std::string_view id) override {
    std::lock_guard lock(mutex);
    auto it = matters.find(id);
    if (it == matters.end()) return error("This matter no longer exists");
    // Returns a copy, so a caller's changes reach the map only through save().
    return it->second;
  }
  Status save(const Matter& matter) override {
    std::lock_guard lock(mutex);
    matters.insert_or_assign(matter.id, matter);
    return {};
  }
};

// Code-style redaction with the test's matter.
void code_style(ToolSettings& s) {
  auto& r = s.get<ExtractSettings>().redact;
  r.enabled = true;
  r.style = RedactStyle::codes;
  r.matter = kMatterId;
}

class ExtractEngine : public ToolEngineTest {
 protected:
  std::shared_ptr<MapStore> store = std::make_shared<MapStore>();
  void SetUp() override {
    ToolEngineTest::SetUp();
    // The mapping starts with no entries, so its size later equals the number of codes the jobs
    // have added.
    store->matters[kMatterId] = {kMatterId, "Smith v Jones", 1, 1,
                                 {{"version", 1}, {"matter", "Smith v Jones"}, {"entries", json::array()}}};
    set_matter_store(store);
  }
  void TearDown() override {
    ToolEngineTest::TearDown();
    set_matter_store(nullptr);
  }
  static void codes(ToolSettings& s) {
    code_style(s);
    // Asks for four workers, so running one at a time can only come from the tool's own limit.
    s.run.parallelFiles = 4;
  }
};

TEST_F(ExtractEngine, CodeStyleRunsOneJobAtATimeAndEachSeesTheCodesBeforeIt) {
  std::vector<fs::path> inputs;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::to_string(i) + ".pdf";
    inputs.push_back(pdf(name));
    // Each worker stays active for a moment, so that a second one running beside it would be
    // noticed, and returns the mapping it received with one entry added.
    script(name, json::array({{{"active", 0.05}}, {{"mapping_plus_one", true}}, {{"write", "output"}}, {{"done", 0}}}));
  }
  auto extract = make_engine(ToolId::extract, inputs, codes);
  ASSERT_TRUE(extract->start().ok());
  for (std::uint64_t id = 1; id <= 10; ++id) ASSERT_TRUE(wait_finished(*extract, id));

  // The overlap file is the sign that two workers were active together; the test without codes
  // expects it to exist.
  EXPECT_FALSE(fs::exists(dir.path() / "overlap"));
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::to_string(i) + ".pdf";
    EXPECT_EQ(job(*extract, i).status, JobStatus::done) << name;
    const json req = request(name);
    EXPECT_EQ(req.at("redact").at("matter"), "Smith v Jones");
    // The settings' record keeps the id, while the worker's object above carries the name.
    EXPECT_EQ(req.at("options").at("redact").at("matter"), kMatterId);
    // Job i sees the codes of the i - 1 jobs before it: f1 gets 0 entries and f10 gets 9. A job
    // started before its predecessor's mapping was saved would see too few.
    EXPECT_EQ(req.at("redact").at("mapping").at("entries").size(), static_cast<std::size_t>(i - 1)) << name;
  }
  EXPECT_EQ(store->matters[kMatterId].mapping.at("entries").size(), 10u);
}

TEST_F(ExtractEngine, WithoutCodesTheParallelLimitHoldsAndNoMatterIsTouched) {
  std::vector<fs::path> inputs;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "g" + std::to_string(i) + ".pdf";
    inputs.push_back(pdf(name));
    // The worker sends a mapping although codes are off, to show that the engine does not store
    // it. The longer active time gives the four workers a chance to overlap.
    script(name, json::array({{{"active", 0.4}}, {{"line", {{"t", "mapping"}, {"mapping", {{"version", 1}}}}}},
                              {{"write", "output"}}, {{"done", 0}}}));
  }
  auto extract = make_engine(ToolId::extract, inputs, [](ToolSettings& s) {
    codes(s);
    s.get<ExtractSettings>().redact.enabled = false;  // the codes style alone is not code-style redaction
  });
  ASSERT_TRUE(extract->start().ok());
  for (std::uint64_t id = 1; id <= 4; ++id) ASSERT_TRUE(wait_finished(*extract, id));
  EXPECT_TRUE(fs::exists(dir.path() / "overlap"));
  EXPECT_FALSE(request("g1.pdf").at("redact").contains("mapping"));
  EXPECT_EQ(job(*extract, 1).status, JobStatus::done);
  // Had the worker's mapping been saved, "entries" would be missing and at() would throw.
  EXPECT_TRUE(store->matters[kMatterId].mapping.at("entries").empty());
}

TEST_F(ExtractEngine, AMatterGoneOrNoCodesReturnedFailTheJob) {
  script("a.pdf", json::array({{{"write", "output"}}, {{"done", 0}}}));  // no mapping line
  script("b.pdf", json::array({{{"mapping_plus_one", true}}, {{"write", "output"}}, {{"done", 0}}}));
  auto extract = make_engine(ToolId::extract, {pdf("a.pdf"), pdf("b.pdf")}, [](ToolSettings& s) {
    codes(s);
    // One retry allows two attempts in all, which is the count expected for a.pdf.
    s.run.maxRetries = 1;
  });
  ASSERT_TRUE(extract->start().ok());
  ASSERT_TRUE(wait_finished(*extract, 1));
  Job a = job(*extract, 1);
  EXPECT_EQ(a.status, JobStatus::failed);
  // The worker exited with 0 and wrote its output, but a code-style job without a returned mapping
  // still counts as failed.
  EXPECT_EQ(a.message, "The worker returned no codes");
  EXPECT_EQ(a.attempts, 2u);  // retried once
  // The written partial must not appear under the final name.
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));

  // Forgotten while the queue runs: the next job fails before a worker starts.
  ASSERT_TRUE(wait_finished(*extract, 2));
  EXPECT_EQ(job(*extract, 2).status, JobStatus::done);
  {
    // The engine may use the store from its own thread, so the map is cleared under the lock.
    std::lock_guard lock(store->mutex);
    store->matters.clear();
  }
  extract->retry_jobs({2});
  ASSERT_TRUE(extract->start().ok());
  // Waits for the failed status itself, because job 2 has already finished once in this test.
  ASSERT_TRUE(wait_for(*extract, [](EngineInner& in) { return in.jobs.find(2)->status == JobStatus::failed; }));
  Job b = job(*extract, 2);
  EXPECT_EQ(b.message, "This matter no longer exists");
  EXPECT_EQ(b.errorKind, JobErrorKind::output_error);
  // No worker was started this time, and the attempt of the earlier successful run no longer
  // counts.
  EXPECT_EQ(b.attempts, 0u);
}

TEST_F(ExtractEngine, StartChecksTheRedactionBeforeTheOutputFolder) {
  auto extract = make_engine(ToolId::extract, {pdf("a.pdf")}, [](ToolSettings& s) {
    codes(s);
    s.get<ExtractSettings>().redact.matter = "";
    // Both the matter and the folder are wrong, so the sentence returned shows which check came
    // first.
    s.output.outputMode = OutputMode::folder;  // and no folder chosen
  });
  Status st = extract->start();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Choose a matter for the codes.");
}

// The encrypted store over a key folder of the test, its key behind a keychain the test steers.
class ExtractKeyPrefetch : public ToolEngineTest {
 protected:
  void SetUp() override {
    ToolEngineTest::SetUp();
    // The matter is written through a separate keychain and store. The lookups counted by the
    // tests are then only those of the engine's store, which still has to ask for its key.
    testing::FakeKeychain writer_keychain;
    writer_keychain.item = key;
    MatterFiles writer(dir.path() / "keys", writer_keychain);
    ASSERT_TRUE(writer.save(Matter{kMatterId, "Smith v Jones", 1, 1,
                                   {{"version", 1}, {"matter", "Smith v Jones"}, {"entries", json::array()}}})
                    .ok());
    // Must be the key the matter was written with, or the engine's store could not decrypt it.
    keychain.item = key;
    set_matter_store(files);
  }
  void TearDown() override {
    // Lets go of a lookup that is still held, for instance after a failed assertion, before the
    // base fixture is torn down.
    keychain.release();
    ToolEngineTest::TearDown();
    set_matter_store(nullptr);
  }
  const std::string key = std::string(32, 'q');
  testing::FakeKeychain keychain;
  // Declared after the keychain because members are initialized in order and this one is
  // constructed with it.
  std::shared_ptr<MatterFiles> files = std::make_shared<MatterFiles>(dir.path() / "keys", keychain);
};

TEST_F(ExtractKeyPrefetch, CommandsAnswerWhileTheSchedulerWaitsForTheKey) {
  script("a.pdf", json::array({{{"mapping_plus_one", true}}, {{"write", "output"}}, {{"done", 0}}}));
  keychain.hold();  // as an unlock prompt would
  auto extract = make_engine(ToolId::extract, {pdf("a.pdf")}, code_style);
  ASSERT_TRUE(extract->start().ok());
  // Makes sure the scheduler is inside the key lookup before the snapshot is asked for.
  keychain.wait_entered();
  // Runs on another thread so that the wait for an answer can be limited.
  auto snapshot = std::async(std::launch::async, [&] { return extract->get_snapshot(); });
  ASSERT_EQ(snapshot.wait_for(10s), std::future_status::ready) << "the engine mutex is held over the key";
  // The job has not started, since its key is not there yet.
  EXPECT_EQ(snapshot.get()["jobs"][0]["status"], "queued");
  keychain.release();
  ASSERT_TRUE(wait_finished(*extract, 1));
  EXPECT_EQ(job(*extract, 1).status, JobStatus::done) << job(*extract, 1).message.value_or("");
  EXPECT_EQ(files->load(kMatterId)->mapping["entries"].size(), 1u);
  // The single lookup served the prefetch, the job and the load just above.
  EXPECT_EQ(keychain.lookups, 1);
}

TEST_F(ExtractKeyPrefetch, AKeychainFailureIsRememberedUntilTheNextStart) {
  // With the item locked the lookup fails, and both jobs must report that one failure without a
  // second question to the keychain.
  keychain.locked_item = true;
  for (const char* name : {"a.pdf", "b.pdf"})
    script(name, json::array({{{"mapping_plus_one", true}}, {{"write", "output"}}, {{"done", 0}}}));
  auto extract = make_engine(ToolId::extract, {pdf("a.pdf"), pdf("b.pdf")}, code_style);
  ASSERT_TRUE(extract->start().ok());
  ASSERT_TRUE(wait_finished(*extract, 1));
  ASSERT_TRUE(wait_finished(*extract, 2));
  for (std::uint64_t id : {1, 2}) {
    Job j = job(*extract, id);
    EXPECT_EQ(j.status, JobStatus::failed);
    EXPECT_EQ(j.message, "The system keychain isn't available: the keyring is locked");
    EXPECT_EQ(j.errorKind, JobErrorKind::output_error);
  }
  EXPECT_EQ(keychain.lookups, 1) << "asked once for both jobs";

  keychain.locked_item = false;  // unlocked by the user meanwhile
  extract->retry_failed();
  // A new start forgets the remembered failure, which is why the keychain is asked a second time.
  ASSERT_TRUE(extract->start().ok());
  // Codes allow one job at a time, so once job 2 is done the status of job 1 is settled as well.
  ASSERT_TRUE(wait_for(*extract, [](EngineInner& in) { return in.jobs.find(2)->status == JobStatus::done; }));
  EXPECT_EQ(job(*extract, 1).status, JobStatus::done);
  EXPECT_EQ(keychain.lookups, 2);
}

}  // namespace
}  // namespace keslo
