#pragma once
// A wake-up that is never lost: a notification given while nobody waits is kept as one stored
// permit, and the next wait returns at once and consumes it. Many notifications before a wait
// still count as one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace keslo {

class Notify {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      permit_ = true;
    }
    cv_.notify_all();
  }

  // Returns when notified, at the deadline or when a stop is requested, whichever comes first.
  // Returns whether a permit was consumed.
  bool wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, stop, deadline, [&] { return permit_; });
    bool had = permit_;
    permit_ = false;
    return had;
  }

  // Whether a permit is stored, without consuming it (tests).
  bool pending() const {
    std::lock_guard lock(mutex_);
    return permit_;
  }

 private:
  // Guards permit_. A leaf: nothing is taken while it is held.
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool permit_ = false;
};

}  // namespace keslo
