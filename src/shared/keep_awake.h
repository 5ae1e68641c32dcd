#pragma once
// Keeping the machine awake while files are processed: the `WakeLock` that every engine holds
// while it has a worker in flight, and the one keep-awake process that runs while any engine
// holds it. The process ends by itself when the app dies, so a crash never leaves the machine
// kept awake.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keslo {

// The keep-awake program and its arguments; "{pid}" in an argument stands for the app's own
// process id. An empty program means this build keeps nothing awake.
struct KeepAwakeCommand {
  std::string program;
  std::vector<std::string> args;
};

// This build's command (a build setting).
KeepAwakeCommand default_keep_awake_command();

class WakeLock {
 public:
  // Each engine is one holder, known by its identity (its address); no counting.
  using Holder = const void*;

  explicit WakeLock(KeepAwakeCommand command = default_keep_awake_command());
  ~WakeLock();
  WakeLock(const WakeLock&) = delete;
  WakeLock& operator=(const WakeLock&) = delete;

  // Adds or removes the holder. The first holder starts the keep-awake process; when the last
  // lets go it is killed and reaped. A start that fails is quiet and tried again on the next
  // call while someone holds the lock. Called with an engine mutex held (the lock order allows
  // it); never takes an engine mutex.
  void set_holder(Holder engine, bool holding);

  // The running keep-awake process, if any.
  std::optional<pid_t> child() const;

 private:
  void kill_child();

  const KeepAwakeCommand command_;
  // Guards holders_ and child_. Taken after an engine mutex; nothing is taken under it.
  mutable std::mutex mutex_;
  std::set<Holder> holders_;
  pid_t child_ = -1;
};

}  // namespace keslo
