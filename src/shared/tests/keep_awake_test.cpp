#include "shared/keep_awake.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

// Alive and not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running(pid)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return !running(pid);
}

// The first line of `file` once a whole one is there: the shell creates the file before it
// writes to it, so a file that exists may still be empty. Empty after a generous wait.
std::string first_line(const fs::path& file) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !in.eof()) return line;
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(50ms);
  }
}

pid_t read_pid(const fs::path& file) {
  try {
    return std::stoi(first_line(file));
  } catch (const std::exception&) {
    return -1;
  }
}

// Like the real command: a wrapper that runs a "tail --pid" of its own, and writes the tail's
// pid to `pid_file`.
KeepAwakeCommand wrapper_command(const fs::path& pid_file) {
  return {"/bin/sh",
          {"-c", "/usr/bin/tail --pid=\"$1\" -f /dev/null & echo $! > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"; wait", "sh",
           "{pid}", pid_file.string()}};
}

TEST(WakeLock, OneProcessWhileAnyEngineHoldsIt) {
  TempDir dir;
  WakeLock lock(wrapper_command(dir.path() / "tail.pid"));
  int ocr = 0, merge = 0;
  EXPECT_FALSE(lock.child());
  lock.set_holder(&ocr, false);
  EXPECT_FALSE(lock.child());

  lock.set_holder(&ocr, true);
  auto first = lock.child();
  ASSERT_TRUE(first);
  pid_t tail = read_pid(dir.path() / "tail.pid");
  ASSERT_GT(tail, 1);
  lock.set_holder(&ocr, true);
  lock.set_holder(&merge, true);
  EXPECT_EQ(lock.child(), first);
  lock.set_holder(&ocr, false);
  EXPECT_EQ(lock.child(), first);
  EXPECT_TRUE(running(*first));

  // The last holder lets go: the process and what it started end, and it is reaped.
  lock.set_holder(&merge, false);
  EXPECT_FALSE(lock.child());
  EXPECT_EQ(kill(*first, 0), -1);  // reaped, not a zombie
  EXPECT_TRUE(ends_within(tail, 60s));

  fs::remove(dir.path() / "tail.pid");
  lock.set_holder(&merge, true);
  ASSERT_TRUE(lock.child());
  EXPECT_NE(lock.child(), first);
}

TEST(WakeLock, FailedStartIsQuietAndTriedAgain) {
  TempDir dir;
  fs::path program = dir.path() / "keep-awake";
  WakeLock lock({program.string(), {"--pid={pid}"}});
  int engine = 0;
  lock.set_holder(&engine, true);
  EXPECT_FALSE(lock.child());

  std::ofstream(program) << "#!/bin/sh\necho \"$1\" > \"$0.args\"\nexec sleep 60\n";
  fs::permissions(program, fs::perms::owner_all);
  lock.set_holder(&engine, true);
  ASSERT_TRUE(lock.child());
  EXPECT_EQ(first_line(dir.path() / "keep-awake.args"), "--pid=" + std::to_string(getpid()));
  lock.set_holder(&engine, false);
}

TEST(WakeLock, EmptyProgramKeepsNothingAwake) {
  WakeLock lock({"", {}});
  int engine = 0;
  lock.set_holder(&engine, true);
  EXPECT_FALSE(lock.child());
}

TEST(WakeLock, KeepAwakeEndsWhenTheAppIsKilled) {
  TempDir dir;
  fs::path pid_file = dir.path() / "tail.pid";
  pid_t app = fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    // The "app": holds the lock with the real command's tail trick, then waits to be killed.
    WakeLock lock(wrapper_command(pid_file));
    int engine = 0;
    lock.set_holder(&engine, true);
    for (;;) pause();
  }
  pid_t tail = read_pid(pid_file);
  ASSERT_GT(tail, 1);
  EXPECT_TRUE(running(tail));
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  EXPECT_TRUE(ends_within(tail, 60s));
}

}  // namespace
}  // namespace keslo
