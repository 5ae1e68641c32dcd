#pragma once
// Starting and signalling child processes. Every child the app starts goes through
// `spawn_process`, so that all of them share the same guarantees:
// - it leads a new process group (its pid is its group id), so a whole worker tree can be
//   paused, resumed or killed with one signal to the group;
// - it gets exactly the environment it is handed, nothing inherited by accident;
// - its signal dispositions and mask are reset to the defaults (the app ignores SIGPIPE);
// - it inherits no descriptor but its own three standard streams: a worker that inherited
//   another worker's stdin pipe would keep that worker from ever seeing EOF on its request.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/result.h"

namespace keslo {

// Owns one file descriptor; closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// "NAME=value" entries, the form execve takes.
using Environment = std::vector<std::string>;

// A copy of the app's own environment.
Environment current_environment();
// Sets NAME to value, replacing an earlier entry of that name.
void env_set(Environment& env, const std::string& name, const std::string& value);
// Removes every entry of that name.
void env_unset(Environment& env, const std::string& name);
// The value of NAME, or nothing.
std::optional<std::string> env_get(const Environment& env, const std::string& name);

enum class ChildStreams {
  Pipes,    // three new pipes; the app holds the other ends
  Inherit,  // the app's own stdin, stdout and stderr (the keep-awake child)
  Discard,  // the app's own stdin; stdout and stderr on /dev/null (a probe read by its exit)
};

struct SpawnOptions {
  std::string program;            // executed as given, no search on PATH
  std::vector<std::string> args;  // arguments after argv[0] (argv[0] is `program`)
  Environment env;                // the child's whole environment
  ChildStreams streams = ChildStreams::Pipes;
  std::string cwd;                // working folder; empty: the app's
};

struct ChildProcess {
  pid_t pid = -1;  // also the id of its process group
  UniqueFd stdin_fd;   // write end (Pipes only)
  UniqueFd stdout_fd;  // read end (Pipes only)
  UniqueFd stderr_fd;  // read end (Pipes only)
};

// Starts the child. Fails with the system's description when the program cannot be
// started (missing, not executable, ...). The app's pipe ends are close-on-exec and
// blocking.
Result<ChildProcess> spawn_process(const SpawnOptions& options);

// Makes the app ignore SIGPIPE, so that writing to a worker that has already exited
// gives EPIPE instead of ending the app. Every entry point calls it first.
void ignore_sigpipe();

// Signals every process of the group. Refuses group ids <= 1: kill(0) would hit the app's
// own group and kill(-1) every process of the user.
Status kill_group(pid_t pgid, int sig);

// Signals one process only (the keep-awake child). Refuses ids <= 1 for the same reason.
Status signal_process(pid_t pid, int sig);

struct ExitStatus {
  std::optional<int> code;    // exit status 0-255 when it exited normally
  std::optional<int> signal;  // the signal that ended it
};

// Waits until the child (only this pid) has ended and reaps it. Stopped children do not
// count as ended.
Result<ExitStatus> wait_process(pid_t pid);

// The command line of a running process, one entry per argument, from /proc/PID/cmdline.
// Fails when the process does not exist or cannot be read.
Result<std::vector<std::string>> read_process_cmdline(pid_t pid);

// Everything a short-lived child printed.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
  // The first write to its input or read of its output that failed, as the system says it
  // ("Broken pipe" when it ended without reading its input).
  std::optional<std::string> io_error;
};

// Runs the child to its end: writes `input` to its stdin and closes it, collects stdout and
// stderr. When `timeout` passes first, the child's group is killed and `timed_out` set.
// Fails only when the child cannot be started or waited for.
Result<CapturedRun> run_captured(SpawnOptions options, std::string input = {},
                                 std::optional<std::chrono::milliseconds> timeout = {});

}  // namespace keslo
