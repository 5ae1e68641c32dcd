// Saving a report on a real file system: the partial's name, one rename onto the chosen name,
// and what is left after each way of failing.
#include "redact/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace keslo::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportPartialPath, ReplacesOrAddsTheExtensionOfTheFileNameAlone) {
  struct Case {
    const char* path;
    const char* partial;
  } cases[] = {
      {"/tmp/Redaction log.pdf", "/tmp/Redaction log.pdf.vrm-partial"},
      {"/tmp/log.txt", "/tmp/log.pdf.vrm-partial"},
      {"/tmp/report", "/tmp/report.pdf.vrm-partial"},
      {"/tmp/a.b.c", "/tmp/a.b.pdf.vrm-partial"},
      {"/tmp/my.logs/report", "/tmp/my.logs/report.pdf.vrm-partial"},
      {"/tmp/.report", "/tmp/.report.pdf.vrm-partial"},
      {"/tmp/..x", "/tmp/..pdf.vrm-partial"},
      {"/tmp/log.", "/tmp/log.pdf.vrm-partial"},
      {"log.PDF", "log.pdf.vrm-partial"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_partial_path(c.path), fs::path(c.partial)) << c.path;
}

TEST(SaveReportFile, ReplacesAnExistingFileInOneRename) {
  TempDir dir;
  write_file(dir / "log.pdf", "old log");
  fs::create_hard_link(dir / "log.pdf", dir / "kept.pdf");
  ASSERT_TRUE(save_report_file(dir / "log.pdf", "%PDF new"));
  EXPECT_EQ(read_file(dir / "log.pdf"), "%PDF new");
  // The old file was replaced, not written over: its other name still holds the old bytes.
  EXPECT_EQ(read_file(dir / "kept.pdf"), "old log");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"kept.pdf", "log.pdf"}));
}

TEST(SaveReportFile, NeverWritesThroughALinkAtThePartialsName) {
  using Link = void (*)(const fs::path&, const fs::path&);
  for (Link link : {Link(fs::create_symlink), Link(fs::create_hard_link)}) {
    TempDir dir;
    write_file(dir / "victim.txt", "precious");
    link(dir / "victim.txt", dir / "log.pdf.vrm-partial");
    ASSERT_TRUE(save_report_file(dir / "log.pdf", "%PDF new"));
    EXPECT_EQ(read_file(dir / "victim.txt"), "precious");
    EXPECT_EQ(read_file(dir / "log.pdf"), "%PDF new");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"log.pdf", "victim.txt"}));
  }
}

TEST(SaveReportFile, AFailedSaveLeavesNoPartialAndTheOldFileAsItWas) {
  TempDir dir;
  // No parent folder: nothing is created anywhere.
  EXPECT_EQ(save_report_file(dir / "missing" / "log.pdf", "%PDF").error(),
            "Couldn't save the log: No such file or directory");
  EXPECT_TRUE(entries(dir.path()).empty());

  // The rename fails onto a folder that holds files: the partial goes, the folder stays.
  write_file(dir / "taken" / "inside.txt", "x");
  EXPECT_EQ(save_report_file(dir / "taken", "%PDF").error(), "Couldn't save the log: Is a directory");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"taken"}));
  EXPECT_EQ(read_file(dir / "taken" / "inside.txt"), "x");

  // A folder standing at the partial's name is never removed; the old log stays.
  write_file(dir / "log.pdf", "old log");
  write_file(dir / "log.pdf.vrm-partial" / "keep.txt", "y");
  EXPECT_EQ(save_report_file(dir / "log.pdf", "%PDF").error(), "Couldn't save the log: File exists");
  EXPECT_EQ(read_file(dir / "log.pdf"), "old log");
  EXPECT_EQ(read_file(dir / "log.pdf.vrm-partial" / "keep.txt"), "y");

  // A folder that cannot be written (unless the test runs as root, who may write anyway).
  if (::geteuid() != 0) {
    fs::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    EXPECT_EQ(save_report_file(dir / "locked" / "log.pdf", "%PDF").error(), "Couldn't save the log: Permission denied");
    EXPECT_TRUE(entries(dir / "locked").empty());
  }
}

}  // namespace
}  // namespace keslo::testing
