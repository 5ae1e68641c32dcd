#include "platform/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/tests/temp_dir.h"

namespace keslo::shell {
namespace {

namespace fs = std::filesystem;
using keslo::testing::TempDir;

// A child that holds the data folder for `hold_ms`, then ends. Returns once it holds it.
pid_t hold_in_child(const fs::path& data, int hold_ms) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    bool primary = claim_data_folder(data, false) == InstanceRole::primary;
    char c = primary ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    usleep(hold_ms * 1000);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  close(ready[0]);
  return pid;
}

TEST(SingleInstance, SecondStartHandsOverAndARelaunchWaitsForItsPredecessor) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data" / "com.example.id";
  // No session bus for the hand-over call: it must not hang or fail the start.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp.path() / "no-bus").string()).c_str(), 1);

  pid_t holder = hold_in_child(data, 400);
  struct stat st;
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(claim_data_folder(data, false), InstanceRole::handed_over);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(claim_data_folder(data, true), InstanceRole::primary);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  int status = 0;
  waitpid(holder, &status, 0);

  // This process now holds it: another start on the same folder hands over, one on another
  // folder does not.
  EXPECT_EQ(claim_data_folder(data, false), InstanceRole::handed_over);
  EXPECT_EQ(claim_data_folder(tmp.path() / "other", false), InstanceRole::primary);
}

}  // namespace
}  // namespace keslo::shell
