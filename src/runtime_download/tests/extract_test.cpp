/*
 * Builds small archives at run time, unpacks them with `extract_tar_zst`, and compares the result
 * on disk, or the failure's reason, with what each case expects. The fixture puts archives,
 * destinations and a folder named "outside" side by side in one temporary folder, so an entry or
 * link that climbs one level reaches a place the tests watch. SetUp records that folder's state
 * and TearDown compares it again, which makes every test here an escape check as well. The larger
 * tests are tables whose rows run in a loop.
 */
#include "runtime_download/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/tests/file_size_limit.h"
#include "runtime_download/tests/archive_fixtures.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;

// Every case runs with a umask of 077, so that a mode that comes out right was applied, not
// left to the mask.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(077);
    fs::create_directories(dir_ / "outside");
    write_file(dir_ / "outside/secret", "outside");
    // Taken after "secret" is written, since that write itself changes the listing and the
    // folder's time.
    outside_before_ = tree_listing(dir_ / "outside");
    // `tree_listing` covers what lies below its root, not the root itself, so the folder's own
    // mode and time are kept apart.
    outside_mode_ = lstat_of(dir_ / "outside").st_mode;
    outside_mtime_ = lstat_of(dir_ / "outside").st_mtim.tv_sec;
  }
  void TearDown() override {
    // Nothing, in any case, is ever written into the sibling "outside".
    EXPECT_EQ(tree_listing(dir_ / "outside"), outside_before_);
    // The row that puts a folder entry with mode 0777 and mtime 1 on a link to "outside" would
    // show up here if the extractor applied them through the link.
    EXPECT_EQ(lstat_of(dir_ / "outside").st_mode, outside_mode_);
    EXPECT_EQ(lstat_of(dir_ / "outside").st_mtim.tv_sec, outside_mtime_);
    ::umask(old_umask_);
  }

  // Unpacks the archive `body` makes into a fresh folder beside "outside".
  ExtractResult unpack(const std::string& name, const std::string& body) {
    const fs::path archive = make_archive(dir_.path(), name + ".tar", body);
    dest_ = dir_ / name;
    fs::create_directories(dest_);
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    return extract_tar_zst(dest_, fd.get());
  }

  TempDir dir_;
  fs::path dest_;
  std::string outside_before_;
  mode_t outside_mode_ = 0;
  time_t outside_mtime_ = 0;
  mode_t old_umask_ = 0;
};

TEST_F(Extract, EntriesLandBeneathTheFolderWithTheirModesTimesAndLinks) {
  const std::string outside = (dir_ / "outside").string();
  struct Case {
    const char* what;
    std::string body;
    std::function<void(const fs::path& d)> check;
  } cases[] = {
      {"a leading / and . components are dropped", "add('/abs.txt', b'a')\nadd('./x/./y.txt', b'y')",
       [](const fs::path& d) {
         EXPECT_EQ(read_file(d / "abs.txt"), "a");
         EXPECT_EQ(read_file(d / "x/y.txt"), "y");
       }},
      {"a .. entry is skipped and the unpack goes on",
       "add('../escape.txt', b'e')\nadd('a/../../escape2.txt', b'e')\nadd('after.txt', b'after')",
       [&](const fs::path& d) {
         EXPECT_EQ(read_file(d / "after.txt"), "after");
         EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
         EXPECT_FALSE(fs::exists(dir_ / "escape2.txt"));
         // The leading "a" isn't left behind either: the path is refused as a whole, with no
         // folder kept for its first part.
         EXPECT_FALSE(fs::exists(d / "a"));
       }},
      {"a link inside is used by later entries",
       "add('python/lib', kind=DIR, mode=0o755)\nadd('python/lib64', kind=SYM, link='lib')\n"
       "add('python/lib64/x.txt', b'through')",
       [](const fs::path& d) {
         // The entry was named "python/lib64/x.txt", so finding the file under "python/lib" proves
         // the link was followed and not replaced by a folder.
         EXPECT_TRUE(fs::is_symlink(d / "python/lib64"));
         EXPECT_EQ(read_file(d / "python/lib/x.txt"), "through");
       }},
      {"links keep their stored targets, absolute ones too",
       "add('abs', kind=SYM, link='/usr/bin/python3.11')\nadd('dangling', kind=SYM, link='../../nowhere')",
       [](const fs::path& d) {
         // Storing a link that points outside is allowed; the failures tested further down come
         // when a later entry goes through one.
         EXPECT_EQ(fs::read_symlink(d / "abs"), "/usr/bin/python3.11");
         EXPECT_EQ(fs::read_symlink(d / "dangling"), "../../nowhere");
       }},
      {"a hard link inside",
       "add('a.txt', b'shared')\nadd('sub/b.txt', kind=LNK, link='a.txt')",
       [](const fs::path& d) {
         EXPECT_EQ(lstat_of(d / "a.txt").st_ino, lstat_of(d / "sub/b.txt").st_ino);
         EXPECT_EQ(lstat_of(d / "a.txt").st_nlink, 2u);
       }},
      {"the stored mode in full, with no mask",
       "add('bin/tool', b'#!', mode=0o755)\nadd('bin/suid', b'x', mode=0o4755)\n"
       "add('bin/sgid', b'x', mode=0o2755)\nadd('tmp', kind=DIR, mode=0o1777)\nadd('plain', b'x', mode=0o644)",
       [](const fs::path& d) {
         // Created under the mask alone this would be 0755 & ~077 = 0700.
         EXPECT_EQ(lstat_of(d / "bin/tool").st_mode & 07777, 0755u);
         EXPECT_EQ(lstat_of(d / "bin/suid").st_mode & 07777, 04755u);
         EXPECT_EQ(lstat_of(d / "bin/sgid").st_mode & 07777, 02755u);
         EXPECT_EQ(lstat_of(d / "tmp").st_mode & 07777, 01777u);
         EXPECT_EQ(lstat_of(d / "plain").st_mode & 07777, 0644u);
       }},
      {"a read-only folder with content, and stored times",
       "add('ro', kind=DIR, mode=0o555, mtime=1000000000)\nadd('ro/inner', kind=DIR, mode=0o500, mtime=1100000000)\n"
       "add('ro/inner/f.txt', b'in', mode=0o444, mtime=1200000000)",
       [](const fs::path& d) {
         // An unprivileged process can't create files in a 0555 folder, and adding an entry renews
         // a folder's time. The stored modes and times of folders therefore have to be applied
         // after their content, or the checks below fail.
         EXPECT_EQ(read_file(d / "ro/inner/f.txt"), "in");
         EXPECT_EQ(lstat_of(d / "ro").st_mode & 07777, 0555u);
         EXPECT_EQ(lstat_of(d / "ro/inner").st_mode & 07777, 0500u);
         EXPECT_EQ(lstat_of(d / "ro/inner/f.txt").st_mode & 07777, 0444u);
         EXPECT_EQ(lstat_of(d / "ro").st_mtim.tv_sec, 1000000000);
         EXPECT_EQ(lstat_of(d / "ro/inner").st_mtim.tv_sec, 1100000000);
         EXPECT_EQ(lstat_of(d / "ro/inner/f.txt").st_mtim.tv_sec, 1200000000);
       }},
      {"long names: pax",
       "add('p/' + 'n' * 150 + '/' + 'f' * 120, b'pax')",
       [](const fs::path& d) {
         // A single component of 150 bytes doesn't fit the 100-byte name field of a plain tar
         // header, so the name travels in a pax record.
         EXPECT_EQ(read_file(d / "p" / std::string(150, 'n') / std::string(120, 'f')), "pax");
       }},
      {"a file replaces a link at its name instead of writing through it",
       "add('l', kind=SYM, link='" + outside + "/secret')\nadd('l', b'replaced')",
       [](const fs::path& d) {
         // Had the bytes gone through the link, "l" would read the same but "secret" would have
         // changed, which TearDown reports.
         EXPECT_FALSE(fs::is_symlink(d / "l"));
         EXPECT_EQ(read_file(d / "l"), "replaced");
       }},
      {"pipes are skipped", "add('fifo', kind=FIFO)\nadd('after.txt', b'a')",
       [](const fs::path& d) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(d / "fifo")));
         EXPECT_EQ(read_file(d / "after.txt"), "a");
       }},
      {"a name in UTF-8, read in the C locale", "add('d\\u00fcr/\\u00e9t\\u00e9.txt', b'u')",
       [](const fs::path& d) { EXPECT_EQ(read_file(d / "d\u00fcr/\u00e9t\u00e9.txt"), "u"); }},
      {"an empty path is skipped", "add('./', kind=DIR, mode=0o700)\nadd('x', b'1')",
       [](const fs::path& d) { EXPECT_EQ(read_file(d / "x"), "1"); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    ExtractResult r = unpack("ok" + std::to_string(n++), c.body);
    // Stops at the first failed unpack, because `check` would then read files that may not exist.
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.reason;
    c.check(dest_);
  }

  // GNU long names, written by the GNU format.
  const fs::path gnu = make_archive(dir_.path(), "gnu.tar", "add('g' * 130 + '/x', b'gnu')", true, "tarfile.GNU_FORMAT");
  // `unpack` has no way to choose the tar format, so this archive takes the same steps by hand.
  fs::create_directories(dir_ / "gnu");
  UniqueFd fd(::open(gnu.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(extract_tar_zst(dir_ / "gnu", fd.get()).ok());
  EXPECT_EQ(read_file(dir_ / "gnu" / std::string(130, 'g') / "x"), "gnu");
}

// Expected reasons quote the entry's name as stored. Python's `tarfile` ends folder names with a
// slash, hence “out/sub/” and “out/” for the folder rows. A link to a missing name gets the same
// sentence, although "missing" would lie inside the folder.
TEST_F(Extract, AWayOutThroughALinkFailsBeforeAnythingLandsOutside) {
  const std::string outside = (dir_ / "outside").string();
  struct Case {
    const char* what;
    std::string body;
    std::string reason;
  } cases[] = {
      {"a file through a link to outside", "add('out', kind=SYM, link='../outside')\nadd('out/x.txt', b'x')",
       "“out/x.txt” leads outside the folder through a link"},
      {"an absolute link", "add('out', kind=SYM, link='" + outside + "')\nadd('out/x.txt', b'x')",
       "“out/x.txt” leads outside the folder through a link"},
      {"a folder entry below a link to outside",
       "add('out', kind=SYM, link='../outside')\nadd('out/sub', kind=DIR, mode=0o777, mtime=1)",
       "“out/sub/” leads outside the folder through a link"},
      {"a folder entry on the link itself",
       "add('out', kind=SYM, link='../outside')\nadd('out', kind=DIR, mode=0o777, mtime=1)",
       "“out/” leads outside the folder through a link"},
      {"a chain of links that ends outside",
       "add('a', kind=SYM, link='b')\nadd('b', kind=SYM, link='../outside')\nadd('a/x.txt', b'x')",
       "“a/x.txt” leads outside the folder through a link"},
      {"a link to nothing", "add('gone', kind=SYM, link='missing')\nadd('gone/x.txt', b'x')",
       "“gone/x.txt” leads outside the folder through a link"},
      {"a hard link to a path with ..", "add('h', kind=LNK, link='../outside/secret')",
       "the hard link “h” points outside the folder"},
      {"a hard link through a link to outside",
       "add('out', kind=SYM, link='../outside')\nadd('h', kind=LNK, link='out/secret')",
       "“out/secret” leads outside the folder through a link"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ExtractResult r = unpack("bad" + std::to_string(n++), c.body);
    EXPECT_EQ(r.kind, ExtractResult::Kind::failed) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what;
  }
  // A hard link made to "secret" would raise its count to 2, and `tree_listing` doesn't show link
  // counts, so TearDown alone would miss it.
  EXPECT_EQ(lstat_of(dir_ / "outside/secret").st_nlink, 1u);
}

TEST_F(Extract, StreamsThatAreNotAZstdTarFailWithTheReadersReason) {
  // A well-formed tar without compression: its content could be read, yet it must be refused.
  const fs::path tar = make_archive(dir_.path(), "plain.tar", "add('a', b'a' * 100000)", false);
  const fs::path zst = make_archive(dir_.path(), "whole.tar", "add('a', bytes(range(256)) * 4000)");
  // Half of a valid file keeps a good zstd start, so the fault appears part-way through reading
  // and not when the format is recognised.
  write_file(dir_ / "cut.tar.zst", read_file(zst).substr(0, fs::file_size(zst) / 2));
  write_file(dir_ / "noise.bin", std::string(4096, '\x5a'));
  struct Case {
    fs::path file;
    std::string reason;
  } cases[] = {
      {tar, "the archive isn't zstd-compressed"},
      {dir_ / "cut.tar.zst", "Truncated zstd input"},
      {dir_ / "noise.bin", "Unrecognized archive format"},
  };
  for (const auto& c : cases) {
    const std::string before = read_file(c.file);
    fs::create_directories(dir_ / "into");
    UniqueFd fd(::open(c.file.c_str(), O_RDONLY | O_CLOEXEC));
    ExtractResult r = extract_tar_zst(dir_ / "into", fd.get());
    EXPECT_EQ(r.kind, ExtractResult::Kind::failed) << c.file;
    EXPECT_EQ(r.reason, c.reason) << c.file;
    EXPECT_EQ(read_file(c.file), before) << "the archive is never changed";
  }
}

TEST_F(Extract, AFullDiskFailsWithTheSystemsReason) {
  const fs::path archive = make_archive(dir_.path(), "big.tar", "import os\nadd('big', os.urandom(3_000_000))");
  fs::create_directories(dir_ / "full");
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  // The limit lives inside the lambda, so it starts after the archive of about 3,000,000 random
  // bytes has been written and is gone before the checks run. The unpacked file then passes
  // 1,000,000 bytes and its write fails part-way, as on a full disk but with a different system
  // reason.
  ExtractResult r = [&] {
    FileSizeLimit full(1'000'000);
    return extract_tar_zst(dir_ / "full", fd.get());
  }();
  EXPECT_EQ(r.kind, ExtractResult::Kind::failed);
  EXPECT_EQ(r.reason, "Write failed: File too large");
}

TEST_F(Extract, AnArchiveInMemoryUnpacksTheSame) {
  // One archive holds an ordinary folder and file, a path to skip and an outward link that no
  // later entry uses, so the unpack as a whole succeeds.
  const fs::path archive =
      make_archive(dir_.path(), "mem.tar", "add('d', kind=DIR, mode=0o750)\nadd('d/f', b'mem', mode=0o4711)\n"
                                           "add('../x', b'x')\nadd('out', kind=SYM, link='../outside')");
  fs::create_directories(dir_ / "mem");
  ExtractResult r = extract_tar_zst(dir_ / "mem", read_file(archive));
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(read_file(dir_ / "mem/d/f"), "mem");
  EXPECT_EQ(lstat_of(dir_ / "mem/d/f").st_mode & 07777, 04711u);
  EXPECT_EQ(lstat_of(dir_ / "mem/d").st_mode & 07777, 0750u);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_EQ(extract_tar_zst(dir_ / "mem", std::string_view("not an archive")).reason, "Unrecognized archive format");
}

}  // namespace
}  // namespace keslo::testing
