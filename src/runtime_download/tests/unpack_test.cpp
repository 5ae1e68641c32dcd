/*
 * Runs unpack_runtime_archive on small archives built inside a temporary folder and checks both
 * the returned text and what is left on disk. A good archive has to replace an older folder and
 * stale staging. One that doesn't match its Pin must leave the runtime folder as it was. Later
 * failures are told apart by their message and by whether the staging folder remains. The fixture
 * computes the same two paths as the code under test, so the tests can plant files there
 * beforehand.
 */
#include "runtime_download/unpack.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime_download/download_support.h"
#include "runtime_download/tests/archive_fixtures.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "0123456789abcdef";
// Holds the regular file python/bin/python3 that the layout check asks for, plus a folder with
// mode 0555 that has a file in it. Extraction must therefore put a child into a folder whose final
// mode forbids writing.
const std::string kEngine =
    "add('python/bin/python3', b'#!/bin/sh\\n', mode=0o755)\nadd('tessdata/eng.traineddata', b'eng')\n"
    "add('python/lib/ro', kind=DIR, mode=0o555)\nadd('python/lib/ro/f.py', b'x', mode=0o444)";

// Takes the size and digest from the archive itself, so both pin checks pass and a test reaches
// the steps after them. The file must exist and be readable, since the digest result is
// dereferenced unchecked.
Pin pin_of(const fs::path& archive) {
  return Pin{kId, "https://example.invalid/e.tar.zst", fs::file_size(archive), *file_sha256(archive)};
}

class Unpack : public ::testing::Test {
 protected:
  fs::path rt() const { return dir_ / "runtime"; }
  fs::path staging() const { return rt() / (std::string(kId) + ".part"); }
  fs::path final_folder() const { return rt() / kId; }

  TempDir dir_;
};

TEST_F(Unpack, ReplacesStaleStagingAndAnOldFolderWhole) {
  const fs::path archive = make_archive(dir_.path(), "engine.tar", kEngine);
  const std::string archive_before = read_file(archive);
  write_file(staging() / "stale.txt");
  write_file(final_folder() / "old-only.txt");
  // The folder around this file loses its write permission next, so an ordinary user can't delete
  // the file until that mode is changed. Removing the old folder has to cope with that.
  write_file(final_folder() / "locked/inside.txt");
  ::chmod((final_folder() / "locked").c_str(), 0555);

  auto got = unpack_runtime_archive(archive, rt(), kId, pin_of(archive));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, final_folder());
  EXPECT_EQ(read_file(final_folder() / "tessdata/eng.traineddata"), "eng");
  // The mask drops the file-type bits and keeps the permission bits, which must survive both the
  // extraction and the rename.
  EXPECT_EQ(lstat_of(final_folder() / "python/lib/ro").st_mode & 07777, 0555u);
  EXPECT_FALSE(fs::exists(final_folder() / "old-only.txt"));
  EXPECT_FALSE(fs::exists(final_folder() / "locked"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(read_file(archive), archive_before);
}

TEST_F(Unpack, AnArchiveThatIsNotThePinnedOneChangesNothing) {
  const fs::path archive = make_archive(dir_.path(), "engine.tar", kEngine);
  const Pin pin = pin_of(archive);
  const std::string good = read_file(archive);
  std::string flipped = good;
  // Flipping one bit keeps the length, so this case passes the size check and only the digest can
  // reject it. The other two cases already differ in size.
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte long", good + "x"},
      {"one byte changed", flipped},
  };
  write_file(final_folder() / "python/bin/python3", "older engine");
  write_file(staging() / "sentinel", "left by an earlier attempt");
  // Taken with both an old install and a staging folder present: a rejected archive must not even
  // cause the stale staging folder to be cleared.
  const std::string before = tree_listing(rt());
  for (const auto& c : cases) {
    write_file(dir_ / "candidate.tar.zst", c.bytes);
    auto got = unpack_runtime_archive(dir_ / "candidate.tar.zst", rt(), kId, pin);
    // An unexpected success compares as an empty string, so it fails the expectation without
    // asking a successful result for its error.
    EXPECT_EQ(got.ok() ? "" : got.error(), kDamagedEngine) << c.what;
    EXPECT_EQ(tree_listing(rt()), before) << c.what;
    EXPECT_EQ(read_file(dir_ / "candidate.tar.zst"), c.bytes) << c.what;
  }
  // A digest written in upper case never matches.
  Pin upper = pin;
  for (char& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(unpack_runtime_archive(archive, rt(), kId, upper).error(), kDamagedEngine);
  EXPECT_EQ(tree_listing(rt()), before);
}

TEST_F(Unpack, FailuresAfterTheDigestSayWhereTheyStopped) {
  struct Case {
    const char* what;
    // A function, so each archive is built only when the loop reaches its case.
    std::function<fs::path()> archive;
    std::string error;
    // True where extraction itself fails, which keeps the part-filled folder; false where
    // extraction succeeds and the layout check then removes it.
    bool staging_left;
  } cases[] = {
      {"an extra top folder", [&] { return make_archive(dir_.path(), "top.tar", "add('engine/python/bin/python3', b'x')"); },
       "This file isn't the OCR engine for this version of the app.", false},
      {"python3 is a folder", [&] { return make_archive(dir_.path(), "dir.tar", "add('python/bin/python3', kind=DIR)"); },
       "This file isn't the OCR engine for this version of the app.", false},
      {"a plain tar", [&] { return make_archive(dir_.path(), "plain.tar", kEngine, false); },
       "Can't unpack the OCR engine: the archive isn't zstd-compressed", true},
      {"not an archive",
       [&] {
         write_file(dir_ / "noise", std::string(1000, 'n'));
         return dir_ / "noise";
       },
       "Can't unpack the OCR engine: Unrecognized archive format", true},
  };
  for (const auto& c : cases) {
    const fs::path archive = c.archive();
    // The pin is made from the bad archive itself, so the failure can't come from the size or
    // digest check.
    auto got = unpack_runtime_archive(archive, rt(), kId, pin_of(archive));
    EXPECT_EQ(got.ok() ? "" : got.error(), c.error) << c.what;
    EXPECT_EQ(fs::exists(staging()), c.staging_left) << c.what;
    EXPECT_FALSE(fs::exists(final_folder())) << c.what;
  }

  // The archive's stat fails before the pin is looked at, so its size and digest play no part
  // here.
  const Pin pin{kId, "https://example.invalid/e", 1, std::string(64, '0')};
  EXPECT_EQ(unpack_runtime_archive(dir_ / "missing.tar.zst", rt(), kId, pin).error(), "No such file or directory");
  write_file(dir_ / "one", "1");
  // A regular file stands where the runtime folder should be. The one-byte archive matches its
  // pin, so the first failure is creating the staging folder beneath that file, before extraction
  // could complain about the content.
  write_file(dir_ / "not-a-folder", "x");
  Pin one = pin_of(dir_ / "one");
  EXPECT_EQ(unpack_runtime_archive(dir_ / "one", dir_ / "not-a-folder", kId, one).error(),
            "Can't save the OCR engine: Not a directory");
}

}  // namespace
}  // namespace keslo::testing
