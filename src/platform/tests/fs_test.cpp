/*
 * Pins down the file-name and path helpers: splitting and comparing work on the text alone, while
 * the file checks run against real entries in a temporary folder.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An empty extension and none are different results: "a." gives "", "report" gives none. In "..x"
// the last dot is at index 1, so the stem is "." and the extension "x"; ".." is the exception and
// stays whole.
TEST(FileNames, SplitAtTheLastDotThatDoesNotBeginTheName) {
  struct Row {
    const char* name;
    const char* stem;
    std::optional<std::string_view> extension;
  };
  const Row rows[] = {
      {"a.b.pdf", "a.b", "pdf"}, {"report.PDF", "report", "PDF"}, {"a.", "a", ""},
      {"report", "report", std::nullopt}, {".report", ".report", std::nullopt}, {"..x", ".", "x"},
      {".", ".", std::nullopt}, {"..", "..", std::nullopt}, {"", "", std::nullopt},
  };
  for (const Row& r : rows) {
    const FileNameParts parts = split_file_name(r.name);
    EXPECT_EQ(parts.stem, r.stem) << r.name;
    EXPECT_EQ(parts.extension, r.extension) << r.name;
  }
  EXPECT_EQ(file_stem("/w/a.b.pdf"), "a.b");
  EXPECT_EQ(file_stem("/w/.hidden"), ".hidden");
  // Only the last component is split, so the dot in the folder "w.d" does not count.
  EXPECT_EQ(file_stem("/w.d/report"), "report");
}

TEST(Paths, SameComponentsAndWhatIsThere) {
  EXPECT_TRUE(same_path("/a//b/./c.pdf", "/a/b/c.pdf"));
  EXPECT_FALSE(same_path("/a/b/c.pdf", "/a/B/c.pdf"));
  // ".." is not folded away: if b were a symlink, the two paths could name different files.
  EXPECT_FALSE(same_path("/a/b/../c.pdf", "/a/b/c.pdf"));

  TempDir dir;
  testing::write_file(dir / "file.pdf");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file.pdf", dir / "link.pdf");
  fs::create_symlink(dir / "gone.pdf", dir / "dangling.pdf");
  EXPECT_TRUE(is_regular_file_followed(dir / "file.pdf"));
  EXPECT_TRUE(is_regular_file_followed(dir / "link.pdf"));
  EXPECT_FALSE(is_regular_file_followed(dir / "folder"));
  EXPECT_FALSE(is_regular_file_followed(dir / "dangling.pdf"));
  EXPECT_TRUE(entry_readable(dir / "folder"));
  EXPECT_TRUE(entry_readable(dir / "link.pdf"));
  // The link itself exists, but its target does not, so following it fails.
  EXPECT_FALSE(entry_readable(dir / "dangling.pdf"));
  EXPECT_FALSE(entry_readable(dir / "missing.pdf"));
}

}  // namespace
}  // namespace keslo
