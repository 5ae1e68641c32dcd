/*
 * Runs the whole download against a loopback server, with a shell script standing in for the
 * runtime's Python. The fixture makes two small files with matching rows, so sizes and digests are
 * really checked without transferring the real 365 MB. The tests then compare the requests the
 * server saw, the events the link recorded and what is left on disk. The folder comes from
 * VRM_NAME_MODEL_DIR and the download flags are process-wide, so the variable is set and unset
 * around each test and the downloading flag is expected to be released.
 */
#include "name_model/download.h"

#include <stdlib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "name_model/download_flags.h"
#include "platform/tests/file_size_limit.h"
#include "platform/tests/loopback_server.h"
#include "platform/tests/temp_dir.h"
#include "runtime_download/download_support.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChanged = "app://name-model-changed";
constexpr const char* kProgress = "app://name-model-progress";
const std::string kRepo(kNameModelRepository);

// The same seed gives the same bytes on every run; a different seed gives a body of equal length
// with another digest.
std::string content(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string sha_of(const TempDir& dir, const std::string& bytes) {
  write_file(dir / "hash-me", bytes);
  return *file_sha256(dir / "hash-me");
}

// A stub runtime whose probe is a shell script, and a link that records the events.
class NameModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment could take the loopback requests, and a leftover timeout
    // would change how long reads wait.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "VRM_TEST_READ_TIMEOUT_S"}) ::unsetenv(name);
    ::setenv("VRM_NAME_MODEL_DIR", folder().c_str(), 1);
    set_probe("exit 0");
    fs::create_directories(dir_ / "worker");
    tokenizer_ = content(40'000, 1);
    model_ = content(300'000, 2);
    // The sizes here are those of the small bodies, 340,000 bytes together; name_model_installed
    // still compares with kNameModelFiles, so these files never count as installed.
    files_ = {{"tokenizer.json", "tokenizer.json", tokenizer_.size(), sha_of(dir_, tokenizer_)},
              {"model_int8.onnx", "onnx/model_int8.onnx", model_.size(), sha_of(dir_, model_)}};
    link_.emit = [this](std::string_view event, nlohmann::ordered_json payload) {
      // In the refusal test the download runs on a second thread while the test thread counts
      // events.
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::move(payload));
    };
    // Reads runtime_ at call time, so a later set_probe or an assigned error takes effect.
    link_.current_runtime = [this]() -> RuntimeStatus { return runtime_; };
  }
  void TearDown() override {
    ::unsetenv("VRM_NAME_MODEL_DIR");
    ::unsetenv("VRM_TEST_READ_TIMEOUT_S");
  }

  fs::path folder() const { return dir_ / "name-model"; }
  fs::path staging() const { return dir_ / "name-model.part"; }
  void set_probe(const std::string& body) {
    write_script(dir_ / "rt/python/bin/python3", body);
    runtime_ = build_worker_runtime(dir_ / "rt", dir_ / "worker");
  }
  NameModelSource source(const LoopbackServer& server) const { return {server.base(), files_}; }
  void serve_both(LoopbackServer& server) const {
    server.serve(kRepo + "/tokenizer.json", tokenizer_);
    server.serve(kRepo + "/onnx/model_int8.onnx", model_);
  }
  int count(const std::string& event) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e.first == event;
    return n;
  }
  std::vector<std::string> paths(const LoopbackServer& server) const {
    std::vector<std::string> got;
    for (const auto& r : server.requests()) got.push_back(r.path);
    return got;
  }

  TempDir dir_;
  std::string tokenizer_, model_;
  std::vector<NameModelFile> files_;
  RuntimeStatus runtime_ = error("none yet");
  AppLink link_;
  std::mutex mutex_;  // guards events_
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

TEST_F(NameModelDownload, FetchesBothFilesInOrderAndReplacesTheFolderWhole) {
  // This copy has the wrong size, so the model doesn't count as installed and the download goes
  // ahead.
  write_file(folder() / "tokenizer.json", "an older, incomplete copy");
  LoopbackServer server;
  // The hub sends the first file through a redirect, as the real one does.
  server.redirect(kRepo + "/tokenizer.json", "/cdn/tokenizer.json");
  server.serve("/cdn/tokenizer.json", tokenizer_);
  server.serve(kRepo + "/onnx/model_int8.onnx", model_);

  Status got = download_name_model(link_, source(server));
  ASSERT_TRUE(got.ok()) << got.error();

  EXPECT_EQ(paths(server), (std::vector<std::string>{kRepo + "/tokenizer.json", "/cdn/tokenizer.json",
                                                     kRepo + "/onnx/model_int8.onnx"}));
  for (const auto& r : server.requests()) EXPECT_FALSE(r.has_header("User-Agent")) << r.path;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"model_int8.onnx", "tokenizer.json"}));
  // Compared inside EXPECT_TRUE, so that a mismatch doesn't print 300,000 bytes.
  EXPECT_TRUE(read_file(folder() / "model_int8.onnx") == model_);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(name_model_downloading.load());

  // Progress counts over both files toward one total; the "changed" event comes last.
  const std::uint64_t total = tokenizer_.size() + model_.size();
  std::lock_guard lock(mutex_);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.back().first, kChanged);
  EXPECT_TRUE(events_.back().second.is_null());
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
    ASSERT_EQ(events_[i].first, kProgress);
    // Comparing the dumped text checks the key order too, and that no other key is present.
    EXPECT_EQ(events_[i].second.dump(), nlohmann::ordered_json({{"downloaded", events_[i].second["downloaded"]},
                                                                {"total", total}})
                                            .dump());
    const std::uint64_t done = events_[i].second["downloaded"];
    // With 340,000 bytes the step is 1,700: an event needs more than that since the last one,
    // unless it reports the total.
    EXPECT_TRUE(done == total || done - last > total / 200) << done;
    last = done;
  }
  EXPECT_EQ(last, total);
}

TEST_F(NameModelDownload, EveryFailureLeavesTheOldFolderAndSendsOneEvent) {
  struct Case {
    const char* what;
    std::function<void(LoopbackServer&, NameModelSource&)> arrange;
    std::string error;
    std::vector<std::string> requested;  // the paths asked for, in order
  };
  const std::string tok = kRepo + "/tokenizer.json", mod = kRepo + "/onnx/model_int8.onnx";
  // The requested paths show how far the attempt got: none when it ends before the transfer, the
  // tokenizer alone when the first file fails, both when the second does.
  const std::vector<Case> cases = {
      {"a status on the second file",
       [&](LoopbackServer& s, NameModelSource&) {
         s.serve(tok, tokenizer_);
         s.serve_status(mod, 404);
       },
       "Download failed: HTTP status 404", {tok, mod}},
      {"a file longer than its row",
       [&](LoopbackServer& s, NameModelSource&) { s.serve(tok, tokenizer_ + "x"); }, kDamagedModel, {tok}},
      {"a file shorter than its row",
       [&](LoopbackServer& s, NameModelSource&) { s.serve(tok, tokenizer_.substr(1)); }, kDamagedModel, {tok}},
      {"a wrong digest is caught before the next file",
       [&](LoopbackServer& s, NameModelSource&) {
         // Equal length but another seed: the size fits, so it takes the digest to reject it.
         s.serve(tok, content(tokenizer_.size(), 9));
         s.serve(mod, model_);
       },
       kDamagedModel, {tok}},
      {"a body that stalls",
       [&](LoopbackServer& s, NameModelSource&) {
         ::setenv("VRM_TEST_READ_TIMEOUT_S", "1", 1);
         // The gate is never opened, so the one-second read timeout set above ends the transfer.
         s.serve_paused(tok, tokenizer_, 1000);
         s.serve(mod, model_);
       },
       "Download failed: no data arrived for 1 second", {tok}},
      {"a failing probe sends no request",
       [&](LoopbackServer& s, NameModelSource&) {
         serve_both(s);
         set_probe("exit 1");
       },
       "Finding names doesn't work on this version of the system", {}},
      {"a missing digest sends no request",
       [&](LoopbackServer& s, NameModelSource& src) {
         serve_both(s);
         // One empty digest is enough: the tokenizer isn't fetched although its own digest is
         // present.
         src.files[1].sha256.clear();
       },
       "Download failed: this version of the app can't check the name finder's files", {}},
      {"no hub sends no request",
       [&](LoopbackServer& s, NameModelSource& src) {
         serve_both(s);
         src.hub.reset();
       },
       "Download failed: this version of the app can't check the name finder's files", {}},
      {"a cancel during a slow probe is seen at the first piece",
       [&](LoopbackServer& s, NameModelSource&) {
         serve_both(s);
         const fs::path started = dir_ / "probe-started";
         // The marker file appears once the probe runs, which is after download_name_model has
         // cleared the cancel flag. A cancel set earlier could be wiped by that clearing; the
         // sleep gives the thread time to set it before the transfer begins.
         set_probe("touch '" + started.string() + "'; sleep 1");
         std::thread([started] {
           while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
           name_model_cancel.store(true);
         }).detach();
       },
       "Cancelled", {tok}},
  };
  for (const auto& c : cases) {
    write_file(folder() / "tokenizer.json", "old");
    LoopbackServer server;
    NameModelSource src = source(server);
    // Undoes the script a previous case may have installed; it must come before arrange, which can
    // replace it again.
    set_probe("exit 0");
    c.arrange(server, src);
    {
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    Status got = download_name_model(link_, src);
    ::unsetenv("VRM_TEST_READ_TIMEOUT_S");
    EXPECT_EQ(got.ok() ? "" : got.error(), c.error) << c.what;
    EXPECT_EQ(paths(server), c.requested) << c.what;
    // The old folder is removed only after both files pass, so a failed attempt leaves its content
    // as it was.
    EXPECT_EQ(read_file(folder() / "tokenizer.json"), "old") << c.what;
    EXPECT_FALSE(fs::exists(staging())) << c.what;
    EXPECT_EQ(count(kChanged), 1) << c.what;
    EXPECT_FALSE(name_model_downloading.load()) << c.what;
  }
}

TEST_F(NameModelDownload, AFullDiskIsReportedAsASaveFailure) {
  write_file(folder() / "tokenizer.json", "old");
  LoopbackServer server;
  serve_both(server);
  Status got = [&] {
    // The limit of 10,000 bytes is below the 40,000 of the tokenizer, so the first file already
    // fails. It lives inside the lambda, so it is gone before the checks below run.
    FileSizeLimit full(10'000);
    return download_name_model(link_, source(server));
  }();
  EXPECT_EQ(got.error(), "Can't save the download: File too large");
  EXPECT_EQ(read_file(folder() / "tokenizer.json"), "old");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(count(kChanged), 1);
}

TEST_F(NameModelDownload, RefusalsTouchNothingAndSendNothing) {
  LoopbackServer server;
  // A second attempt while one runs.
  Gate& gate = server.serve_paused(kRepo + "/tokenizer.json", tokenizer_, 1000);
  serve_both(server);
  Status first;
  std::thread running([&] { first = download_name_model(link_, source(server)); });
  // Waits until the first attempt is in its transfer, so that the second call surely finds the
  // flag taken.
  EXPECT_TRUE(gate.wait_reached());
  EXPECT_EQ(download_name_model(link_, source(server)).error(), "Already downloading");
  EXPECT_EQ(count(kChanged), 0);
  gate.open();
  running.join();
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(count(kChanged), 1);

  // The installed case comes last: its files stay in "refused", and the no-runtime case, which
  // uses that folder too, would then answer null.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;  // empty: answers null
  } cases[] = {
      {"an empty folder variable", [] { ::setenv("VRM_NAME_MODEL_DIR", "", 1); }, "No place to save the download"},
      {"the root folder", [] { ::setenv("VRM_NAME_MODEL_DIR", "/", 1); }, "No place to save the download"},
      {"the home folder",
       [&] {
         ::setenv("HOME", (dir_ / "home").c_str(), 1);
         ::setenv("VRM_NAME_MODEL_DIR", (dir_ / "home/sub/..").c_str(), 1);
       },
       "No place to save the download"},
      {"no runtime", [&] { runtime_ = error("The OCR engine (75 MB) is downloading."); },
       "The OCR engine (75 MB) is downloading."},
      {"installed, whatever the files hold: only the sizes count",
       [&] {
         // The compiled sizes are used, not those in files_, because name_model_installed compares
         // with the compiled table.
         for (const auto& f : kNameModelFiles) {
           write_file(dir_ / "refused" / f.local_name);
           fs::resize_file(dir_ / "refused" / f.local_name, f.size);
         }
       },
       ""},
  };
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  const std::size_t asked = server.requests().size();
  for (const auto& c : cases) {
    ::setenv("VRM_NAME_MODEL_DIR", (dir_ / "refused").c_str(), 1);
    // The home case names its folder as home/sub/.., which equals HOME only after the path is made
    // canonical.
    fs::create_directories(dir_ / "home/sub");
    set_probe("exit 0");
    c.arrange();
    Status got = download_name_model(link_, source(server));
    EXPECT_EQ(got.ok() ? "" : got.error(), c.error) << c.what;
    // Still the one event of the first attempt: a refusal adds none.
    EXPECT_EQ(count(kChanged), 1) << c.what;
    EXPECT_EQ(server.requests().size(), asked) << c.what;
    ::setenv("HOME", saved_home.c_str(), 1);
  }
  EXPECT_TRUE(fs::exists(dir_ / "home/sub"));
}

// Trailing slashes go before the extension is set, so the slash cases land beside the folder and
// not inside it.
TEST(NameModelFolder, StagingIsTheFoldersSiblingWithThePartExtension) {
  struct Case {
    const char* folder;
    const char* staging;
  } cases[] = {
      {"/data/com.quernwald.rirudeve/name-model", "/data/com.quernwald.rirudeve/name-model.part"},
      {"/a/models.v2", "/a/models.part"},
      {"/a/models/", "/a/models.part"},
      {"/a/models//", "/a/models.part"},
      {"rel/names", "rel/names.part"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_model_staging(c.folder), fs::path(c.staging)) << c.folder;

  ::setenv("VRM_NAME_MODEL_DIR", "", 1);
  // An empty variable counts as set, so the folder cell isn't consulted.
  EXPECT_EQ(name_model_folder(), std::nullopt);
  EXPECT_EQ(resolve_name_model_dir(), fs::path(""));  // worker requests still get the value as it is
  EXPECT_FALSE(name_model_installed());
  ::unsetenv("VRM_NAME_MODEL_DIR");
}

}  // namespace
}  // namespace keslo::testing
