#include "shared/keep_awake.h"

#include <signal.h>
#include <unistd.h>

#include "platform/process.h"

#ifndef KESLO_KEEP_AWAKE_PROGRAM
#define KESLO_KEEP_AWAKE_PROGRAM "/usr/bin/systemd-inhibit"
#endif

namespace keslo {

KeepAwakeCommand default_keep_awake_command() {
  // tail --pid ends once the app is gone, and systemd-inhibit with it, so the inhibitor never
  // outlives the app, even when the app is killed.
  return {KESLO_KEEP_AWAKE_PROGRAM,
          {"--what=idle", "--who=Keslo PDF Tools", "--why=Processing files", "/usr/bin/tail", "--pid={pid}", "-f",
           "/dev/null"}};
}

WakeLock::WakeLock(KeepAwakeCommand command) : command_(std::move(command)) {}

WakeLock::~WakeLock() {
  std::lock_guard lock(mutex_);
  kill_child();
}

std::optional<pid_t> WakeLock::child() const {
  std::lock_guard lock(mutex_);
  if (child_ <= 0) return std::nullopt;
  return child_;
}

void WakeLock::kill_child() {
  pid_t pid = child_;
  child_ = -1;
  if (pid <= 0) return;
  // The keep-awake process leads its own group, which holds only it and what it started (the
  // tail of the command): signalling the group ends both, where signalling the leader alone
  // would leave the tail behind until the app exits.
  (void)kill_group(pid, SIGKILL);
  (void)wait_process(pid);
}

void WakeLock::set_holder(Holder engine, bool holding) {
  std::lock_guard lock(mutex_);
  if (holding) {
    holders_.insert(engine);
  } else {
    holders_.erase(engine);
  }
  if (holders_.empty()) {
    kill_child();
    return;
  }
  if (child_ > 0 || command_.program.empty()) return;

  SpawnOptions options;
  options.program = command_.program;
  const std::string pid = std::to_string(::getpid());
  for (std::string arg : command_.args) {
    for (auto at = arg.find("{pid}"); at != std::string::npos; at = arg.find("{pid}", at + pid.size())) {
      arg.replace(at, 5, pid);
    }
    options.args.push_back(std::move(arg));
  }
  options.env = current_environment();
  options.streams = ChildStreams::Inherit;
  auto started = spawn_process(options);
  if (started) child_ = started->pid;
}

}  // namespace keslo
