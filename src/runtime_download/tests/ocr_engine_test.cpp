/*
 * Checks how a manifest text becomes a Pin or none, when an installed engine counts as present,
 * what pruning removes, and when `PieceWriter` writes, reports progress or stops. Tables of cases
 * carry much of the work, with each row's `what` printed on failure. The manifest tests work on
 * strings alone, while the others build small trees or files in a temporary folder; nothing is
 * downloaded.
 */
#include "runtime_download/ocr_engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/strict_json.h"
#include "platform/build_constants.h"
#include "platform/tests/temp_dir.h"
#include "runtime_download/download_support.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;

// `pin_from_manifest` takes any text as sha256, which is why other rows get by with "s"; this
// value serves where a Pin is compared or built.
constexpr const char* kSha = "0f343b0931126a20f133d67c2b018a3b5f1b2cb7e5a9c6b2f1b5c6e9c4c3a2b1";

std::string entry(const std::string& fields) { return "{" + fields + "}"; }
// Left without braces so that a row can append to it: `kGood` plus `,"size":1` makes an entry with
// "size" twice.
const std::string kGood = R"("id":"5dfda9a7ae3f2b3d","url":"https://h/r.tar.zst","size":75988611,"sha256":")" +
                          std::string(kSha) + "\"";

// The sizes 1.0 and 1e3 are whole numbers by value and still fail, because "size" must be written
// as a plain unsigned integer. 18446744073709551616 is one past the largest 64-bit value, and the
// check after the loop takes that largest value itself.
TEST(RuntimeManifest, EveryEntryIsCheckedAndAnythingWrongMeansNoPin) {
  const Pin expected{"5dfda9a7ae3f2b3d", "https://h/r.tar.zst", 75988611, kSha};
  struct Case {
    const char* what;
    std::string text;
    bool pin;  // the expected Pin, or none
  };
  // Valid on its own, so the row that holds nothing else fails for want of our platform and not
  // because of a bad entry.
  const std::string other = R"("darwin-aarch64":{"id":"0123456789abcdef","url":"u","size":1,"sha256":"s"})";
  auto ours = [](const std::string& e) { return "\"linux-x86_64\":" + e; };
  const std::vector<Case> cases = {
      {"our entry alone", "{" + ours(entry(kGood)) + "}", true},
      {"another platform and an extra key", "{" + other + "," + ours(entry(kGood + R"(,"note":[1,{"x":null}])")) + "}",
       true},
      {"white space around", " \n{" + ours(entry(kGood)) + "}\t\n", true},
      {"no entry for this platform", "{" + other + "}", false},
      {"the empty manifest", "{}", false},
      {"text after the object", "{" + ours(entry(kGood)) + "} x", false},
      {"two objects", "{" + ours(entry(kGood)) + "}{}", false},
      {"a top level that is an array", "[" + entry(kGood) + "]", false},
      {"an entry that is an array", R"({"linux-x86_64":["5dfda9a7ae3f2b3d","u",1,"s"]})", false},
      {"a bad entry for another platform", "{" + ours(entry(kGood)) + R"(,"darwin-aarch64":{"id":"x"}})", false},
      {"the platform key twice", "{" + ours(entry(kGood)) + "," + ours(entry(kGood)) + "}", false},
      {"a key twice", "{" + ours(entry(kGood + R"(,"size":1)")) + "}", false},
      {"sha256 missing", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","size":1)")) + "}", false},
      {"size negative", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","sha256":"s","size":-1)")) + "}", false},
      {"size fractional", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","sha256":"s","size":1.0)")) + "}", false},
      {"size with exponent", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","sha256":"s","size":1e3)")) + "}",
       false},
      {"size as text", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","sha256":"s","size":"123")")) + "}", false},
      {"size 2^64", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":"u","sha256":"s","size":18446744073709551616)")) +
                        "}",
       false},
      {"url a number", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3d","url":7,"sha256":"s","size":1)")) + "}", false},
      {"id upper case", "{" + ours(entry(R"("id":"5DFDA9A7AE3F2B3D","url":"u","sha256":"s","size":1)")) + "}", false},
      {"id of 15 digits", "{" + ours(entry(R"("id":"5dfda9a7ae3f2b3","url":"u","sha256":"s","size":1)")) + "}", false},
      {"id that climbs out", "{" + ours(entry(R"("id":"../../../../x","url":"u","sha256":"s","size":1)")) + "}", false},
  };
  for (const auto& c : cases) {
    auto got = pin_from_manifest(c.text, "linux-x86_64");
    ASSERT_EQ(got.has_value(), c.pin) << c.what;
    if (c.pin) {
      EXPECT_EQ(got->id, expected.id) << c.what;
      EXPECT_EQ(got->url, expected.url) << c.what;
      EXPECT_EQ(got->size, expected.size) << c.what;
      EXPECT_EQ(got->sha256, expected.sha256) << c.what;
    }
  }
  // The largest size there is still reads.
  auto largest = pin_from_manifest(
      R"({"k":{"id":"0123456789abcdef","url":"u","sha256":"s","size":18446744073709551615}})", "k");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size, UINT64_MAX);
}

// Each lookup checks the whole text again, so one bad entry fails every platform. With an empty
// manifest the loop has no rounds, and the lookups after it carry the test.
TEST(RuntimeManifest, TheShippedManifestIsReadableAndNamesOnlyHttpsEngines) {
  auto doc = strict::parse(compiled_runtime_manifest());
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_EQ(doc->kind, strict::Value::Kind::object);
  for (const auto& [platform, value] : doc->members) {
    auto pin = pin_from_manifest(compiled_runtime_manifest(), platform);
    ASSERT_TRUE(pin) << platform;
    // Reading a manifest accepts any text as url and sha256, so their form is held to here, for
    // the shipped text.
    EXPECT_TRUE(pin->url.starts_with("https://")) << platform << ": " << pin->url;
    EXPECT_TRUE(is_sha256_text(pin->sha256)) << platform;
  }
  // The Linux build ships its runtime: no engine entry for this platform.
  EXPECT_FALSE(pin_from_manifest(compiled_runtime_manifest(), kManifestPlatformKey));
  // The result is cached for the process, so VRM_TEST_RUNTIME_MANIFEST must not name an engine for
  // this platform when the first call comes.
  EXPECT_FALSE(load_runtime_manifest());
}

TEST(RuntimePresent, OnlyARegularPythonInTheIdsFolderCounts) {
  TempDir dir;
  const Pin pin{"0123456789abcdef", "https://h/x", 1, kSha};
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> make;
    bool present;
  } cases[] = {
      {"a regular file", [&](const fs::path& r) { write_file(r / pin.id / "python/bin/python3"); }, true},
      {"a link to a file",
       [&](const fs::path& r) {
         write_file(r / "real-python");
         fs::create_directories(r / pin.id / "python/bin");
         fs::create_symlink(r / "real-python", r / pin.id / "python/bin/python3");
       },
       true},
      {"a dangling link",
       [&](const fs::path& r) {
         fs::create_directories(r / pin.id / "python/bin");
         fs::create_symlink(r / "nowhere", r / pin.id / "python/bin/python3");
       },
       false},
      {"a folder", [&](const fs::path& r) { fs::create_directories(r / pin.id / "python/bin/python3"); }, false},
      {"another version only", [&](const fs::path& r) { write_file(r / "fedcba9876543210/python/bin/python3"); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path root = dir / std::to_string(n++);
    fs::create_directories(root);
    c.make(root);
    EXPECT_EQ(runtime_present_in(pin, root), c.present) << c.what;
  }
  // A complete engine, so that each false below comes from the missing argument alone.
  write_file(dir / "ok" / pin.id / "python/bin/python3");
  EXPECT_FALSE(runtime_present_in(std::nullopt, dir / "ok")) << "no Pin";
  EXPECT_FALSE(runtime_present_in(pin, std::nullopt)) << "no folder";
}

TEST(PruneOtherRuntimes, LeavesOnlyTheIdsFolderAndNeverReachesThroughALink) {
  TempDir dir;
  const std::string id = "0123456789abcdef";
  const fs::path rt = dir / "runtime";
  write_file(rt / id / "python/bin/python3", "keep");
  write_file(rt / "fedcba9876543210/python/bin/python3");
  // Names that start with the id and go on are removed too, because pruning compares whole names.
  // That includes the staging folder and partial archive of this very engine, so a call during an
  // install would delete them.
  write_file(rt / (id + ".part/half"));
  write_file(rt / (id + ".tar.zst.part"));
  write_file(rt / "stray.txt");
  write_file(dir / "outside/precious.txt", "mine");
  fs::create_directory_symlink(dir / "outside", rt / "link-to-outside");
  // A version whose archive made a folder read-only, with content.
  write_file(rt / "aaaaaaaaaaaaaaaa/ro/file");
  ::chmod((rt / "aaaaaaaaaaaaaaaa/ro").c_str(), 0555);

  // The 0555 folder can't be emptied by an unprivileged process until its mode is changed, so a
  // plain recursive delete would leave that version behind.
  prune_other_runtimes(rt, id);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(rt)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{id});
  EXPECT_EQ(read_file(rt / id / "python/bin/python3"), "keep");
  EXPECT_EQ(read_file(dir / "outside/precious.txt"), "mine");
  prune_other_runtimes(dir / "missing", id);  // a folder that can't be listed: nothing happens
}

TEST(PieceWriter, ProgressRuleOverPieceSizes) {
  struct Case {
    const char* what;
    // `size` bounds this file, `done_before` counts bytes of the attempt's earlier files, and
    // events report `done_before` plus what this file has so far. With 950 before, a piece of 40
    // reports 990 and the next 10 reports 1000.
    std::uint64_t size, done_before, total;
    std::vector<std::size_t> pieces;
    // For pieces 10, 1, 10, 11 and 1968 the running sum is 10, 11, 21, 32 and 2000. The gaps since
    // the last event are 10, 11, 10, 21 and 1968, so the first and third pieces stay silent.
    std::vector<std::uint64_t> events;
    std::string stop;  // the sentence of the piece that stopped it, if any
    std::uint64_t written;
  } cases[] = {
      // total 2000: an event once more than 10 bytes came since the last, and at the total.
      {"threshold is strict", 2000, 0, 2000, {10, 1, 10, 11, 1968}, {11, 32, 2000}, "", 2000},
      {"one piece of everything", 100, 0, 100, {100}, {100}, "", 100},
      {"a short body has no final event", 2000, 0, 2000, {1500}, {1500}, "", 1500},
      {"a piece past the size is not written", 100, 0, 100, {60, 41}, {60}, "damaged", 60},
      {"counted over the attempt's files", 50, 950, 1000, {40, 10}, {990, 1000}, "", 50},
      {"the real engine's threshold", 75'988'611, 0, 75'988'611, {379'943, 1, 379'943, 379'944},
       {379'944, 1'139'831}, "", 1'139'831},
  };
  TempDir dir;
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    // Truncating the same file for each row makes its final size this row's byte count.
    auto fd = create_truncated(dir / "f");
    ASSERT_TRUE(fd.ok());
    std::uint64_t last = 0;
    std::vector<std::uint64_t> events;
    PieceWriter writer(fd->get(), {&cancel, c.size, "damaged", c.done_before, c.total, &last,
                                   [&](std::uint64_t done) { events.push_back(done); }});
    std::string stop;
    for (std::size_t n : c.pieces) {
      if (Status s = writer(std::string(n, 'x')); !s) {
        stop = s.error();
        break;
      }
    }
    EXPECT_EQ(events, c.events) << c.what;
    EXPECT_EQ(stop, c.stop) << c.what;
    EXPECT_EQ(fs::file_size(dir / "f"), c.written) << c.what;
  }

  // A cancel is seen before the piece is written; a write that fails says so.
  auto fd = create_truncated(dir / "g");
  ASSERT_TRUE(fd.ok());
  std::uint64_t last = 0;
  PieceWriter writer(fd->get(), {&cancel, 100, "damaged", 0, 100, &last, nullptr});
  // Set after the writer was built, so the flag has to be read at each piece and not once at the
  // start.
  cancel = true;
  EXPECT_EQ(writer("abc").error(), "Cancelled");
  EXPECT_EQ(fs::file_size(dir / "g"), 0u);
  cancel = false;
  // A descriptor open for reading makes the write itself fail, and the cancel flag was cleared
  // first so that its error can't come instead.
  UniqueFd read_only(::open((dir / "g").c_str(), O_RDONLY | O_CLOEXEC));
  PieceWriter refused(read_only.get(), {&cancel, 100, "damaged", 0, 100, &last, nullptr});
  EXPECT_EQ(refused("abc").error(), "Can't save the download: Bad file descriptor");
}

}  // namespace
}  // namespace keslo::testing
