/*
 * Starts, signals and reaps child processes, and edits the environment lists given to them.
 * `spawn_process` prepares the attributes, descriptors and strings, starts the child and hands its
 * pid and the app's pipe ends to the caller. `run_captured` builds on it: it feeds input and
 * collects output in one poll loop, calls `kill_group` if time runs out, and ends with
 * `wait_process` so that no zombie is left. `UniqueFd` closes descriptors on the early returns
 * too.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace keslo {

namespace {

std::string system_error_text(int err) { return std::strerror(err); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return error(system_error_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attribute and action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn; the
// closing null marks the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The "=" must follow directly: "PATH" matches "PATH=/bin" but not "PATHS=/bin". The size test
// comes first so that the index is in range.
bool name_matches(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Environment current_environment() {
  Environment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

void env_unset(Environment& env, const std::string& name) {
  std::erase_if(env, [&](const std::string& entry) { return name_matches(entry, name); });
}

// Dropping all earlier entries first leaves exactly one: setting A to 3 in {"A=1", "A=2"} gives
// {"A=3"}.
void env_set(Environment& env, const std::string& name, const std::string& value) {
  env_unset(env, name);
  env.push_back(name + "=" + value);
}

std::optional<std::string> env_get(const Environment& env, const std::string& name) {
  for (const auto& entry : env) {
    if (name_matches(entry, name)) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
  ChildProcess child;
  SpawnSetup setup;

  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  posix_spawnattr_setflags(&setup.attr, flags);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  // Ignored signals and the blocked mask both survive exec, so both are reset, or the child would
  // start with the app's settings.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);

  // The child's ends are dup'ed onto 0-2 (which clears close-on-exec there); the app's ends
  // and every other descriptor are closed by the closefrom action.
  Pipe in, out, err;
  if (options.streams == ChildStreams::Pipes) {
    auto pin = make_pipe();
    if (!pin) return error(pin.error());
    auto pout = make_pipe();
    if (!pout) return error(pout.error());
    auto perr = make_pipe();
    if (!perr) return error(perr.error());
    in = std::move(*pin);
    out = std::move(*pout);
    err = std::move(*perr);
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  } else if (options.streams == ChildStreams::Discard) {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  }
  // File actions run in the order added: closing from 3 up has to follow the dup2 calls, whose
  // sources may lie there.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(options.program);
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  Environment env_strings = options.env;
  auto argv = c_strings(argv_strings);
  auto envp = c_strings(env_strings);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attr,
                         argv.data(), envp.data());
  // `posix_spawn` returns the error number itself instead of setting errno.
  if (rc != 0) return error(system_error_text(rc));

  child.pid = pid;
  // Only the app's ends move out. The child's ends close when this function returns, or reading
  // its output would never reach the end.
  child.stdin_fd = std::move(in.write);
  child.stdout_fd = std::move(out.read);
  child.stderr_fd = std::move(err.read);
  return child;
}

void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

Status kill_group(pid_t pgid, int sig) {
  if (pgid <= 1) return error("Refusing to signal process group " + std::to_string(pgid));
  if (::kill(-pgid, sig) != 0) return error(system_error_text(errno));
  return {};
}

Status signal_process(pid_t pid, int sig) {
  if (pid <= 1) return error("Refusing to signal process " + std::to_string(pid));
  if (::kill(pid, sig) != 0) return error(system_error_text(errno));
  return {};
}

Result<ExitStatus> wait_process(pid_t pid) {
  if (pid <= 0) return error("No such process");
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return error(system_error_text(errno));
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

Result<std::vector<std::string>> read_process_cmdline(pid_t pid) {
  if (pid <= 0) return error("No such process");
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!file) return error("No such process");
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string::size_type start = 0;
  // Each argument ends with a zero byte. "ls\0-l\0" is 6 bytes long: the ends at 2 and 5 give "ls"
  // and "-l", then `start` is 6 and the loop stops without an empty last entry.
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Result<CapturedRun> run_captured(SpawnOptions options, std::string input,
                                 std::optional<std::chrono::milliseconds> timeout) {
  options.streams = ChildStreams::Pipes;
  auto spawned = spawn_process(options);
  if (!spawned) return error(spawned.error());
  ChildProcess child = std::move(*spawned);

  CapturedRun run;
  // Poll calls a pipe writable when it has some room, not room for all of `input`. A blocking
  // write could then wait on a child that itself waits for its output to be read.
  if (input.empty()) child.stdin_fd.reset();
  else ::fcntl(child.stdin_fd.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout)
                          : std::nullopt;

  char buf[8192];
  // Runs until both outputs reach their end, which takes every holder of the write ends to close
  // them, not just the child to exit.
  while (child.stdout_fd.valid() || child.stderr_fd.valid()) {
    pollfd fds[3];
    int n = 0;
    auto add = [&](UniqueFd& fd, short events) {
      if (fd.valid()) fds[n++] = pollfd{fd.get(), events, 0};
    };
    add(child.stdout_fd, POLLIN);
    add(child.stderr_fd, POLLIN);
    add(child.stdin_fd, POLLOUT);
    // After the kill, a descendant that left the group may still hold a pipe open: give up
    // reading after a moment instead of waiting for it.
    int wait_ms = run.timed_out ? 1000 : -1;
    if (deadline && !run.timed_out) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // Once the deadline is past this is 0: poll looks without waiting, since a negative value
      // would mean no limit.
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (run.timed_out) break;
      run.timed_out = true;
      (void)kill_group(child.pid, SIGKILL);
      child.stdin_fd.reset();
      continue;
    }
    for (int i = 0; i < n; ++i) {
      // Poll also reports hang-ups and errors unasked, so any non-zero value leads to the read or
      // write that shows what happened.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.stdin_fd.get()) {
        ssize_t w = ::write(fds[i].fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        const bool failed = w < 0 && errno != EAGAIN && errno != EINTR;
        if (failed && !run.io_error) run.io_error = system_error_text(errno);
        // Closing tells the child that its input is complete. EAGAIN and EINTR keep the pipe open,
        // and the next round goes on from `written`.
        if (failed || written == input.size()) child.stdin_fd.reset();
        continue;
      }
      UniqueFd& fd = fds[i].fd == child.stdout_fd.get() ? child.stdout_fd : child.stderr_fd;
      std::string& sink = &fd == &child.stdout_fd ? run.out : run.err;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0) {
        fd.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        if (!run.io_error) run.io_error = system_error_text(errno);
        fd.reset();
      }
    }
  }
  // A child may close its outputs and still read its input; without this it would never see the
  // end, and the wait below could hang.
  child.stdin_fd.reset();
  auto status = wait_process(child.pid);
  if (!status) return error(status.error());
  run.status = *status;
  return run;
}

}  // namespace keslo
