// Installing a package over a real tree: packages made by tar and zstd, signed by the minisign
// CLI, unpacked by the shared extractor. The swap's renames are passed in where a test needs
// them to fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <thread>

#include "platform/tests/temp_dir.h"
#include "updater/install.h"
#include "updater/tests/signing.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// Maps each relative path under `root` to its mode and, for a regular file, its content, so two
// trees compare equal only when names, kinds, permissions and bytes agree. A missing root gives an
// empty map. Link targets, owners and times aren't recorded.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    entries[fs::relative(it->path(), root).string()] =
        std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? " " + read_file(it->path()) : "");
  }
  return entries;
}

// The executable, the worker script and the marker are what a complete tree needs. The tag goes
// into the contents and also into a file name of its own, so an install that merely copied the new
// files over the old ones would leave `only-in-old` behind and be noticed.
void make_tree(const fs::path& root, const std::string& tag) {
  write_file(root / "keslo-pdf-tools", "#!/bin/sh\n# " + tag + "\n", fs::perms::owner_all);
  write_file(root / "resources/worker/vrm_worker.py", "# " + tag + "\n");
  write_file(root / "resources/install-tree", "");
  write_file(root / ("only-in-" + tag), tag);
}

class Install : public ::testing::Test {
 protected:
  // The key is read in its configured form, base64 of the whole public-key file. `before` is taken
  // last: it is the state that a failed install has to leave.
  void SetUp() override {
    ASSERT_TRUE(testing::make_key(dir.path(), "release"));
    ASSERT_TRUE(testing::make_key(dir.path(), "other"));
    auto key = read_minisign_public_key(testing::encode_base64(read_file(dir / "release.pub")));
    ASSERT_TRUE(key);
    release = *key;
    tree = dir / "app";
    make_tree(tree, "old");
    before = snapshot(tree);
  }

  // The tree `source` as a package for `version`: its bytes and the manifest's signature text.
  struct Package {
    std::string bytes;
    std::string signature;
  };
  // Each call takes a new file name, so the packages of one test don't overwrite each other.
  // `version` goes only into the signed comment and changes nothing in the packed tree.
  Package package(const fs::path& source, const std::string& version, const std::string& key = "release") {
    const fs::path file = dir / ("package-" + std::to_string(++packages) + ".tar.zst");
    EXPECT_TRUE(run("tar --zstd -C '" + source.string() + "' -cf '" + file.string() + "' ."));
    std::string minisig = testing::sign_file(dir.path(), key, file, "keslo-pdf-tools " + version + " linux-x86_64");
    EXPECT_FALSE(minisig.empty());
    return {read_file(file), testing::encode_base64(minisig)};
  }

  // Asks for 0.3.3 with the release key each time, so a test gets a mismatch by changing the
  // package and not the call.
  Status install(const Package& p, const SwapCalls& calls = SwapCalls::system()) {
    return install_package(release, signed_comment("keslo-pdf-tools", "0.3.3"), p.signature, p.bytes,
                           {tree, "keslo-pdf-tools"}, calls);
  }

  TempDir dir;
  MinisignPublicKey release;
  fs::path tree;
  std::map<std::string, std::string> before;
  int packages = 0;
};

// Each refusal must leave the tree and a leftover staging folder as they were. The marker is gone
// in all the cases, so the first four also test the order: they must answer with their own reason
// and not with the one about the unmarked tree, which holds only if signature and version are
// checked before the marker.
TEST_F(Install, NothingIsWrittenBeforeTheSignatureAndTheMarkerHold) {
  make_tree(dir / "new", "new");
  const Package good = package(dir / "new", "0.3.3");
  Package flipped = good;
  // One bit in the middle of the archive changes while the signature stays that of the unchanged
  // bytes.
  flipped.bytes[flipped.bytes.size() / 2] ^= 1;
  const Package other_key = package(dir / "new", "0.3.3", "other");
  const Package other_version = package(dir / "new", "0.3.4");
  // A staging folder left by a crash: only an install that gets past its checks removes it.
  write_file(staging_tree(tree) / "stale", "stale");
  fs::remove(tree / "resources/install-tree");
  const auto unmarked = snapshot(tree);

  struct Case {
    const char* name;
    Package package;
    const char* reason;
  };
  const Case cases[] = {
      {"unreadable signature", {good.bytes, "%%%"}, "the signature can't be read"},
      {"flipped byte", flipped, "the signature doesn't match the package"},
      {"another key", other_key, "the package was signed with another key"},
      {"another version", other_version, "the package is for another version or system"},
      {"an unmarked tree", good, "this copy of the app wasn't installed, so it can't replace itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = install(c.package);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.reason);
    EXPECT_EQ(snapshot(tree), unmarked);
    EXPECT_EQ(read_file(staging_tree(tree) / "stale"), "stale");
  }
}

// The same package goes in twice, first with an exchange that answers EINVAL and then with the
// default calls, and the end state must be the same. `expected` comes from the folder that was
// packed, so file modes have to survive packing and unpacking too.
TEST_F(Install, GoodPackageReplacesTheTreeByExchangeOrByTheFallback) {
  make_tree(dir / "new", "new");
  const Package good = package(dir / "new", "0.3.3");
  const auto expected = snapshot(dir / "new");

  SwapCalls no_exchange = SwapCalls::system();
  no_exchange.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // The null pointer stands for a call that leaves the last argument out, so the default is
  // exercised as well.
  for (const SwapCalls* calls : std::initializer_list<const SwapCalls*>{&no_exchange, nullptr}) {
    SCOPED_TRACE(calls ? "fallback" : "exchange");
    // The first round leaves the new tree here. Without a fresh old one, the second round would
    // pass even if it replaced nothing.
    fs::remove_all(tree);
    make_tree(tree, "old");
    Status s = calls ? install(good, *calls) : install(good);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(snapshot(tree), expected);
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging_tree(tree))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_tree(tree))));
  }
}

// The packages used here carry a valid signature and the right version, so the failure has to come
// from unpacking, from the completeness check or from the swap. Each must leave the tree equal to
// `before` and neither side folder behind.
TEST_F(Install, FailuresAfterTheChecksLeaveTheTreeAndNoStaging) {
  make_tree(dir / "new", "new");
  const Package good = package(dir / "new", "0.3.3");
  // Removed after `good` was packed, so only the second package lacks the worker script.
  fs::remove(dir / "new/resources/worker/vrm_worker.py");
  const Package incomplete = package(dir / "new", "0.3.3");
  // Half an archive. It is signed anew below, so the signature holds and the extractor is what has
  // to notice the cut.
  const Package cut{good.bytes.substr(0, good.bytes.size() / 2), ""};
  write_file(dir / "cut.tar.zst", cut.bytes);
  const Package truncated{cut.bytes, testing::encode_base64(testing::sign_file(
                                         dir.path(), "release", dir / "cut.tar.zst", "keslo-pdf-tools 0.3.3 linux-x86_64"))};

  // The fallback, whose rename into place fails: the tree goes back where it was.
  SwapCalls back = SwapCalls::system();
  back.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // A copy of the real rename: the lambda that takes its place would otherwise call itself.
  auto rename = back.rename;
  int renames = 0;
  // Rename 1 moves the tree aside and rename 2, the staged tree going into place, fails. Rename 3
  // brings the old tree back and must reach the real call.
  back.rename = [&](const fs::path& from, const fs::path& to) { return ++renames == 2 ? EACCES : rename(from, to); };

  struct Case {
    const char* name;
    const Package* package;
    const SwapCalls* calls;
    const char* reason;  // null: any extractor reason
  };
  const Case cases[] = {
      {"incomplete", &incomplete, nullptr, "the package isn't a complete copy of the app"},
      {"truncated", &truncated, nullptr, nullptr},
      {"rename back", &good, &back, "can't replace the app's folder: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = c.calls ? install(*c.package, *c.calls) : install(*c.package);
    ASSERT_FALSE(s);
    if (c.reason) {
      EXPECT_EQ(s.error(), c.reason);
    }
    EXPECT_FALSE(s.error().empty());
    EXPECT_EQ(snapshot(tree), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging_tree(tree))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_tree(tree))));
  }
}

// Two installs at once each swap in a whole tree: the disk steps never interleave.
TEST_F(Install, ConcurrentInstallsNeverMixTheirTrees) {
  make_tree(dir / "a", "a");
  make_tree(dir / "b", "b");
  // Both trees use the same names under `bulk` with different contents, so a single file from the
  // wrong tree changes the snapshot.
  for (int i = 0; i < 200; ++i) write_file(dir / "a" / ("bulk/" + std::to_string(i)), std::string(4096, 'a'));
  for (int i = 0; i < 200; ++i) write_file(dir / "b" / ("bulk/" + std::to_string(i)), std::string(4096, 'b'));
  const Package a = package(dir / "a", "0.3.3"), b = package(dir / "b", "0.3.3");
  const auto tree_a = snapshot(dir / "a"), tree_b = snapshot(dir / "b");
  for (int round = 0; round < 5; ++round) {
    // Each thread writes a Status of its own, and both are read only after the joins, so the test
    // needs no lock.
    Status sa, sb;
    std::thread ta([&] { sa = install(a); });
    std::thread tb([&] { sb = install(b); });
    ta.join();
    tb.join();
    ASSERT_TRUE(sa) << sa.error();
    ASSERT_TRUE(sb) << sb.error();
    const auto now = snapshot(tree);
    // Either tree may be the last one swapped in, so both are accepted, but only whole.
    EXPECT_TRUE(now == tree_a || now == tree_b);
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging_tree(tree))));
  }
}

}  // namespace
}  // namespace keslo
