// The real Trash, in a process of its own: GIO reads the user's data folder once, so HOME and
// XDG_DATA_HOME point at a temporary folder before anything calls it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "output/output_commit.h"
#include "platform/tests/temp_dir.h"
#include "platform/trash.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RealTrash, ReplaceModeSendsTheOriginalToTheUsersTrash) {
  TempDir t;
  ::setenv("HOME", (t / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (t / "home/.local/share").c_str(), 1);
  ::unsetenv("VRM_TRASH_DIR");
  fs::create_directories(t / "home/.local/share");
  const fs::path trash = t / "home/.local/share/Trash";

  write_file(t / "w/report.pdf", "original");
  write_file(t / "w/.report.1.vrm-partial.pdf", "smaller");
  OutputPlan plan;
  plan.output = t / "w/report.pdf";
  plan.outputs = {{t / "w/report.pdf", t / "w/.report.1.vrm-partial.pdf", false}};
  plan.replaces_input = true;
  CommitResult r = commit_outputs(plan, t / "w/report.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);  // no fallback note: the Trash worked
  EXPECT_EQ(read_file(t / "w/report.pdf"), "smaller");
  EXPECT_EQ(read_file(trash / "files/report.pdf"), "original");
  // Put back from the Trash, it returns to its own place, not to a hidden name beside it.
  EXPECT_NE(read_file(trash / "info/report.pdf.trashinfo").find("\nPath=" + (t / "w/report.pdf").string() + "\n"),
            std::string::npos);

  Status missing = move_to_trash(t / "w/gone.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace keslo
