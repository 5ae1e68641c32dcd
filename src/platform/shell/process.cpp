/*
 * Sets up process-wide state at the start and tears the process down at the end. prepare_process()
 * stores the executable path and arguments in two globals, which relaunch_and_end() later reads to
 * spawn a successor. Both ways of ending go through end_process(), so buffered output is flushed
 * before the process goes.
 */
#include "platform/shell/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace keslo::shell {

namespace {

std::filesystem::path g_executable;
std::vector<std::string> g_arguments;

}  // namespace

void prepare_process(int argc, char** argv) {
  // A descriptor left closed would be given to the next file opened, and prints to stdout or
  // stderr would then land in that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      int opened = open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with "File too large" instead of ending the
  // process: a download reports it like a full disk.
  signal(SIGXFSZ, SIG_IGN);

  std::error_code ec;
  // Read now because the link's text changes once the file is deleted or replaced. On failure the
  // path stays empty and a relaunch starts nothing.
  g_executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) g_executable.clear();
  g_arguments.assign(argv, argv + argc);
}

const std::filesystem::path& executable_path() { return g_executable; }

Status run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          (*static_cast<const std::function<void()>*>(arg))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attr);
  // The pthread calls return their error code instead of setting errno.
  if (rc != 0) return error(std::strerror(rc));
  pthread_setname_np(thread, name);
  // The thread holds only a pointer to the caller's `work`, which the join keeps alive until the
  // thread is done.
  pthread_join(thread, nullptr);
  return {};
}

void relaunch_and_end(int stdout_fd) {
  if (!g_executable.empty()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // Leaves out the inherited entry, so a process that was itself relaunched does not pass the
      // variable on twice.
      if (std::strncmp(*e, kRelaunchVariable, std::strlen(kRelaunchVariable)) != 0) env.emplace_back(*e);
    }
    env.push_back(std::string(kRelaunchVariable) + "=1");
    std::vector<char*> envp;
    // These pointers reach into the strings of `env`, which must not change from here until the
    // spawn.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& s : g_arguments) argv.push_back(s.data());
    if (argv.empty()) argv.push_back(const_cast<char*>(g_executable.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the signal mask survive an exec, so the new process would otherwise
    // start with both signals ignored.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added: with stdout_fd 7, the copy to 1 must come before
    // everything from 3 up is closed.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = posix_spawn(&pid, g_executable.c_str(), &actions, &attr, argv.data(), envp.data());
    // A failed spawn is only reported; this process still ends with code 0.
    if (rc != 0) std::fprintf(stderr, "Could not relaunch the application: %s\n", std::strerror(rc));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  end_process(0);
}

void end_process(int code) {
  // Not fflush(nullptr): that takes every stream's lock, also that of a standard input a
  // reader thread is blocked on.
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit skips the exit handlers and the stdio flush, hence the explicit flushes above.
  _exit(code);
}

}  // namespace keslo::shell
