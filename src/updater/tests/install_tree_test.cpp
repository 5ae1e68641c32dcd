// The folder steps of an install, over real folders; the renames of the swap are passed in so
// that the fallback and its way back can be made to happen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/tests/temp_dir.h"
#include "updater/install_tree.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every entry under `root`: its kind, mode, and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  // Looks at the path itself and not at a link's target; a missing root gives an empty map.
  if (!fs::exists(fs::symlink_status(root, ec))) return entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    // A link is recorded by its target text, so one that points elsewhere, or was replaced by a
    // copy of its target, makes two snapshots differ.
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      what += read_file(it->path());
    }
    entries[fs::relative(it->path(), root).string()] = what;
  }
  return entries;
}

void make_tree(const fs::path& root, const std::string& tag) {
  write_file(root / "keslo-pdf-tools", "#!/bin/sh\n# " + tag + "\n", fs::perms::owner_all);
  write_file(root / "resources/worker/vrm_worker.py", "# " + tag + "\n");
  write_file(root / "resources/install-tree", "");
  fs::create_directories(root / "resources/runtime/python");
  // A link that leads out of the tree. The recursive iterator doesn't enter linked folders by
  // default, so this stays one entry in a snapshot and `/usr/bin` isn't walked.
  fs::create_symlink("/usr/bin", root / "resources/runtime/python/bin");
  write_file(root / ("only-in-" + tag), tag);
}

// The marker is in turn missing, a link to a regular file, a folder and a regular file, and only
// the last counts. The link has a real target, so a check that followed links would wrongly accept
// it.
TEST(InstallTree, OnlyAMarkedTreeCountsAsInstalled) {
  TempDir dir;
  const fs::path tree = dir / "app";
  fs::create_directories(tree / "resources");
  EXPECT_EQ(check_installed(tree).error(), "this copy of the app wasn't installed, so it can't replace itself");
  write_file(dir / "elsewhere", "");
  fs::create_symlink(dir / "elsewhere", tree / "resources/install-tree");
  EXPECT_FALSE(check_installed(tree));
  fs::remove(tree / "resources/install-tree");
  fs::create_directory(tree / "resources/install-tree");
  EXPECT_FALSE(check_installed(tree));
  fs::remove(tree / "resources/install-tree");
  write_file(tree / "resources/install-tree", "");
  EXPECT_TRUE(check_installed(tree));
  // No tree at all (an unreadable executable path) is never the current folder's.
  const fs::path here = fs::current_path();
  // From inside a marked tree, an empty path joined with the marker's relative name would lead to
  // a real marker. The check has to refuse it for not being absolute.
  fs::current_path(tree);
  EXPECT_FALSE(check_installed(fs::path()));
  // The current folder belongs to the whole process, so it is put back for later tests. The EXPECT
  // above doesn't return on failure, so this line is still reached.
  fs::current_path(here);
}

// Each case builds a complete tree in a folder of its own and spoils one thing. The reason is the
// same for all of them, so the traced case name is what tells a failing case from the others.
TEST(InstallTree, StagedTreeMustBeACompleteCopy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    bool complete;
  };
  const Case cases[] = {
      {"complete", [](const fs::path&) {}, true},
      {"no marker", [](const fs::path& t) { fs::remove(t / "resources/install-tree"); }, false},
      {"no executable", [](const fs::path& t) { fs::remove(t / "keslo-pdf-tools"); }, false},
      {"executable not executable",
       [](const fs::path& t) { fs::permissions(t / "keslo-pdf-tools", fs::perms::owner_read | fs::perms::owner_write); },
       false},
      {"executable is a link",
       [](const fs::path& t) {
         // The link leads to a proper executable in the same tree, so only a check that doesn't
         // follow links refuses it.
         fs::rename(t / "keslo-pdf-tools", t / "real");
         fs::create_symlink("real", t / "keslo-pdf-tools");
       },
       false},
      {"executable is a folder",
       [](const fs::path& t) {
         fs::remove(t / "keslo-pdf-tools");
         // A folder normally has execute bits too, so a check of the permissions alone would let
         // this pass.
         fs::create_directory(t / "keslo-pdf-tools");
       },
       false},
      {"no worker", [](const fs::path& t) { fs::remove(t / "resources/worker/vrm_worker.py"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_tree(dir / "staged", "new");
    c.spoil(dir / "staged");
    Status checked = check_complete(dir / "staged", "keslo-pdf-tools");
    EXPECT_EQ(checked.ok(), c.complete);
    if (!c.complete) {
      EXPECT_EQ(checked.error(), "the package isn't a complete copy of the app");
    }
  }
  TempDir dir;
  make_tree(dir / "staged", "new");
  EXPECT_FALSE(check_complete(dir / "staged", "keslo-headless"));  // the running executable's own name
  EXPECT_TRUE(sync_tree(dir / "staged"));
}

// Each case replaces the calls as its two error numbers say, then checks both trees and the number
// of renames. After a failure the tree must be as before and the staged one still whole; after a
// success neither side folder may remain.
TEST(InstallTree, SwapPutsTheNewTreeInPlaceByEitherWay) {
  struct Case {
    const char* name;
    int exchange_error;   // 0: the real exchange
    int second_rename_error;  // the rename of the staged tree into place, in the fallback
    const char* error;    // null: replaced
  };
  const Case cases[] = {
      {"exchange", 0, 0, nullptr},
      {"no exchange on this file system", EINVAL, 0, nullptr},
      {"no exchange in this kernel", ENOSYS, 0, nullptr},
      {"rename into place fails, the tree goes back", EINVAL, EACCES, "can't replace the app's folder: Permission denied"},
      {"another failure of the exchange", EXDEV, 0, "can't replace the app's folder: Invalid cross-device link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path tree = dir / "app";
    make_tree(tree, "old");
    make_tree(staging_tree(tree), "new");
    // A stale ".old" of an install that was cut short is no obstacle.
    write_file(old_tree(tree) / "stale", "");
    const auto before = snapshot(tree);
    const auto staged = snapshot(staging_tree(tree));

    SwapCalls calls = SwapCalls::system();
    int renames = 0;
    if (c.exchange_error) calls.exchange = [&](const fs::path&, const fs::path&) { return c.exchange_error; };
    auto real_rename = calls.rename;
    calls.rename = [&](const fs::path& from, const fs::path& to) {
      ++renames;
      // Only the second rename fails; the third, which brings the old tree back, has to go
      // through.
      if (renames == 2 && c.second_rename_error) return c.second_rename_error;
      return real_rename(from, to);
    };

    Status replaced = replace_tree(staging_tree(tree), tree, calls);
    if (c.error) {
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error(), c.error);
      EXPECT_EQ(snapshot(tree), before);
      EXPECT_EQ(snapshot(staging_tree(tree)), staged);  // the caller removes it
    } else {
      ASSERT_TRUE(replaced) << replaced.error();
      EXPECT_EQ(snapshot(tree), staged);
      EXPECT_FALSE(fs::exists(fs::symlink_status(staging_tree(tree))));
      EXPECT_FALSE(fs::exists(fs::symlink_status(old_tree(tree))));
    }
    // Only EINVAL and ENOSYS lead to the fallback: 2 renames when it works, 3 when the second
    // fails and the tree goes back. EXDEV is reported at once with 0. The real exchange also
    // counts 0, so the first case needs a temporary folder on a file system that can exchange.
    EXPECT_EQ(renames, c.exchange_error == EINVAL || c.exchange_error == ENOSYS ? (c.second_rename_error ? 3 : 2) : 0);
  }
}

}  // namespace
}  // namespace keslo
