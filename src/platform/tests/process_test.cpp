/*
 * Starts real shell children and checks what they inherit, how they end and what the parent reads
 * back from them. Options come from shell() where a script is needed, go to spawn_process or
 * run_captured, and a spawned child is reaped with wait_process. A process that is not the test's
 * own child cannot be waited for, so ends_within() polls /proc for it through ended(). The last
 * test starts nothing and only edits an environment list.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace keslo {
namespace {

// The environment holds PATH alone, so the script finds cat, ls and sleep but sees no other
// variable unless the test adds it.
SpawnOptions shell(const std::string& script) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.env = {"PATH=/usr/bin:/bin"};
  return o;
}

// True once the process is gone or only a zombie waiting for its new parent.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ')' is the one to find. In "41 (sleep) Z 1" it is at 9 and the state letter at 11.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline counts a process that ended during the last sleep.
  return ended(pid);
}

TEST(Process, ChildGetsExactlyTheGivenEnvironment) {
  ::setenv("KESLO_APP_ONLY", "leaked", 1);
  SpawnOptions o = shell("echo \"$KESLO_APP_ONLY|$GIVEN\"");
  o.env.push_back("GIVEN=yes");
  auto run = run_captured(o);
  ::unsetenv("KESLO_APP_ONLY");
  ASSERT_TRUE(run.ok()) << run.error();
  // The unset variable expands to nothing; an inherited one would give "leaked|yes".
  EXPECT_EQ(run->out, "|yes\n");
  EXPECT_EQ(run->status.code, 0);
}

TEST(Process, SpawnedPidIsItsGroupLeader) {
  auto child = spawn_process(shell("exec sleep 5"));
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(::getpgid(child->pid), child->pid);
  ASSERT_TRUE(kill_group(child->pid, SIGKILL).ok());
  auto status = wait_process(child->pid);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Process, ChildSeesOnlyItsThreeStandardStreams) {
  // An inheritable descriptor of the app's and another child's pipes must not reach it.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  auto other = spawn_process(shell("cat >/dev/null"));
  ASSERT_TRUE(other.ok());
  auto run = run_captured(shell("ls /proc/$$/fd"));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "0\n1\n2\n");
  ::close(leak[0]);
  ::close(leak[1]);
  // This gives cat its end of file. Without it the wait below would not return.
  other->stdin_fd.reset();
  auto status = wait_process(other->pid);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
}

TEST(Process, TwoChildrenWaitingForEofBothFinish) {
  // The first child's stdin would stay open if the second inherited its write end.
  auto a = spawn_process(shell("cat; echo a-done"));
  auto b = spawn_process(shell("cat; echo b-done"));
  ASSERT_TRUE(a.ok() && b.ok());
  // The order matters: the first child must finish while the second still runs, or a write end
  // held by the second would go unnoticed.
  a->stdin_fd.reset();
  auto sa = wait_process(a->pid);
  b->stdin_fd.reset();
  auto sb = wait_process(b->pid);
  ASSERT_TRUE(sa.ok() && sb.ok());
  EXPECT_EQ(sa->code, 0);
  EXPECT_EQ(sb->code, 0);
}

TEST(Process, SignalsAreResetInTheChild) {
  // An ignored signal and a blocked mask both survive an exec, so the child has them unless they
  // are reset for it.
  ignore_sigpipe();
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, nullptr), 0);
  // With SIGPIPE ignored or SIGTERM blocked, these children would not end by the signal.
  auto pipe_run = run_captured(shell("kill -PIPE $$; sleep 5"));
  auto term_run = run_captured(shell("kill -TERM $$; sleep 5"));
  ::pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  ASSERT_TRUE(pipe_run.ok() && term_run.ok());
  EXPECT_EQ(pipe_run->status.signal, SIGPIPE);
  EXPECT_EQ(term_run->status.signal, SIGTERM);
}

TEST(Process, KillGroupEndsTheChildsChildrenToo) {
  // The shell prints the background job's pid, then stays in wait, so both processes are alive
  // when the group is killed.
  auto child = spawn_process(shell("sleep 100 & echo $!; wait"));
  ASSERT_TRUE(child.ok());
  std::string line;
  char c;
  while (::read(child->stdout_fd.get(), &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);
  ASSERT_FALSE(ended(grandchild));
  ASSERT_TRUE(kill_group(child->pid, SIGKILL).ok());
  ASSERT_TRUE(wait_process(child->pid).ok());
  EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(60)));
}

TEST(Process, RefusesBroadcastIds) {
  // As a target of kill(), 0 is the caller's own group and -1 is every process it may signal;
  // group 1 negated is also -1. Signal 0 delivers nothing, so a failing check harms no process.
  for (pid_t id : {-7, -1, 0, 1}) {
    EXPECT_FALSE(kill_group(id, 0).ok()) << id;
    EXPECT_FALSE(signal_process(id, 0).ok()) << id;
  }
}

TEST(Process, StartFailureIsReported) {
  SpawnOptions o;
  o.program = "/nonexistent/program";
  auto child = spawn_process(o);
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(Process, ReadsTheCommandLineOfAProcess) {
  SpawnOptions o = shell("exec sleep 5");
  auto child = spawn_process(o);
  ASSERT_TRUE(child.ok());
  std::vector<std::string> args;
  // 6000 tries 10 ms apart allow about a minute.
  for (int i = 0; i < 6000; ++i) {  // until the exec into sleep has happened, however late
    auto r = read_process_cmdline(child->pid);
    ASSERT_TRUE(r.ok());
    args = *r;
    if (!args.empty() && args[0] == "sleep") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(args, (std::vector<std::string>{"sleep", "5"}));
  (void)kill_group(child->pid, SIGKILL);
  ASSERT_TRUE(wait_process(child->pid).ok());
  EXPECT_FALSE(read_process_cmdline(child->pid).ok());
}

TEST(Process, CapturedRunFeedsInputAndStopsAtTheTimeout) {
  std::string big(1 << 20, 'x');  // more than a pipe holds, both ways
  // cat answers while its input is still arriving. Writing all the input before reading any output
  // would block both sides on full pipes.
  auto echo = run_captured(shell("cat; echo err >&2"), big);
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(echo->out, big);
  EXPECT_EQ(echo->err, "err\n");

  auto hung = run_captured(shell("sleep 30"), {}, std::chrono::milliseconds(200));
  ASSERT_TRUE(hung.ok());
  EXPECT_TRUE(hung->timed_out);
  EXPECT_EQ(hung->status.signal, SIGKILL);
}

TEST(Process, EnvironmentEditing) {
  Environment env = {"A=1", "PYTHONPATH=/x", "AB=2", "PYTHONPATH=/y"};
  env_unset(env, "PYTHONPATH");
  env_set(env, "A", "3");
  // Both PYTHONPATH entries are gone, AB is untouched because names match whole, and the changed A
  // now stands at the end.
  EXPECT_EQ(env, (Environment{"AB=2", "A=3"}));
  EXPECT_EQ(env_get(env, "A"), "3");
  EXPECT_EQ(env_get(env, "B"), std::nullopt);
}

}  // namespace
}  // namespace keslo
