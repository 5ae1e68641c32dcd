#pragma once
// An in-memory keychain for tests: one item, scripted failures, a locked state, counts of the
// calls, and a look-up that can be held until the test lets it go.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keychain.h"

namespace keslo::testing {

class FakeKeychain final : public Keychain {
 public:
  Result<std::optional<std::string>> lookup() override {
    std::unique_lock lock(mutex_);
    ++lookups;
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    if (lookup_error) return error(*lookup_error);
    if (locked_item) return std::optional<std::string>();
    return item;
  }
  Status store(const std::string& secret) override {
    std::lock_guard lock(mutex_);
    ++stores;
    if (store_error) return error(*store_error);
    item = secret;
    return {};
  }
  Result<bool> locked() override {
    std::lock_guard lock(mutex_);
    ++lock_checks;
    return locked_item;
  }

  // Look-ups wait until release().
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Waits until a look-up has begun.
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return lookups + stores + lock_checks;
  }

  // Set by the test before use.
  std::optional<std::string> item;
  std::optional<std::string> lookup_error;
  std::optional<std::string> store_error;
  bool locked_item = false;
  int lookups = 0, stores = 0, lock_checks = 0;

 private:
  std::mutex mutex_;  // guards everything here; a leaf lock
  std::condition_variable changed_;
  bool hold_ = false;
  bool entered_ = false;
};

}  // namespace keslo::testing
