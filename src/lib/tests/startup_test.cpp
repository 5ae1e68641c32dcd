/*
 * Checks the start-up housekeeping on real folders: which leftovers of downloads are deleted, and
 * how the app's data folder is made and chosen. Each test builds its own temporary folder, calls
 * one or two functions, and looks at what is left on disk.
 */
#include "lib/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {
using testing::TempDir;
namespace fs = std::filesystem;

void touch(const fs::path& p) { testing::write_file(p); }

TEST(Startup, PartialDownloadsAreRemovedByExactExtension) {
  TempDir dir;
  fs::path runtime = dir.path() / "runtime";
  fs::create_directory(runtime);
  touch(runtime / "engine.tar.zst.part");
  fs::create_directory(runtime / "0123456789abcdef.part");
  touch(runtime / "0123456789abcdef.part" / "inside");
  // The kept names are near misses: ".part" is a bare dot name without an extension, ".PART"
  // differs in case, and ".partial" is longer.
  touch(runtime / ".part");
  touch(runtime / "engine.PART");
  touch(runtime / "engine.partial");
  fs::create_directory(runtime / "0123456789abcdef");

  remove_partial_downloads(runtime);

  EXPECT_FALSE(fs::exists(runtime / "engine.tar.zst.part"));
  EXPECT_FALSE(fs::exists(runtime / "0123456789abcdef.part"));
  for (const char* kept : {".part", "engine.PART", "engine.partial", "0123456789abcdef"}) {
    EXPECT_TRUE(fs::exists(runtime / kept)) << kept;
  }
  remove_partial_downloads(dir.path() / "missing");  // nothing to list: no failure
}

TEST(Startup, NameModelStagingIsRemovedOnlyAsAFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "name-model.part");
  touch(dir.path() / "name-model.part" / "model_int8.onnx");
  // The caller passes the final folder; the staging name is that path with ".part" added.
  remove_name_model_staging(dir.path() / "name-model");
  EXPECT_FALSE(fs::exists(dir.path() / "name-model.part"));

  touch(dir.path() / "name-model.part");
  remove_name_model_staging(dir.path() / "name-model");
  EXPECT_TRUE(fs::exists(dir.path() / "name-model.part")) << "a plain file stays";
}

TEST(Startup, DataFolderIsPrivate) {
  TempDir dir;
  // The parent "share" does not exist yet, so the whole chain has to be created.
  fs::path data = dir.path() / "share" / "com.quernwald.rirudeve";
  make_private_folder(data);
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(app_data_folder(data), data);
}

TEST(Startup, TemporaryFallbackIsNeverSomeoneElsesFolder) {
  TempDir dir;
  const char* old_tmp = getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_tmp ? old_tmp : "";
  setenv("TMPDIR", dir.path().c_str(), 1);

  fs::path first = app_data_folder(error("no home"));
  EXPECT_EQ(first, dir.path() / "keslo-pdf-tools");
  EXPECT_EQ(app_data_folder(error("no home")), first) << "our own folder is used again";

  fs::remove(first);
  // The link leads to an existing folder of the same user, so a check that followed it would
  // accept it. The fallback must judge the link itself and choose another name under the same
  // TMPDIR.
  fs::create_symlink(dir.path(), first);  // planted link: not ours
  fs::path other = app_data_folder(error("no home"));
  EXPECT_NE(other, first);
  EXPECT_EQ(other.parent_path(), dir.path());
  EXPECT_TRUE(fs::is_directory(other));

  if (old_tmp) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace keslo
