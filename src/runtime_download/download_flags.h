#pragma once
// The process-wide state the OCR-engine download shares with the commands: whether one is
// running, whether the user asked to cancel it, and the text of the last failed attempt.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace keslo {

inline std::atomic<bool> runtime_downloading{false};
// Set with release ordering by the cancel command; every new attempt clears it first.
inline std::atomic<bool> runtime_cancel{false};

struct LastErrorText {
  // Guards `text`. A leaf lock: never held while another lock is taken.
  std::mutex mutex;
  std::optional<std::string> text;

  std::optional<std::string> get() {
    std::lock_guard lock(mutex);
    return text;
  }
  void set(std::optional<std::string> value) {
    std::lock_guard lock(mutex);
    text = std::move(value);
  }
};

inline LastErrorText runtime_last_error;

}  // namespace keslo
