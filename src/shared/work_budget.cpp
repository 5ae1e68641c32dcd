/*
 * Counts the units in use under one mutex and keeps the list of schedulers to wake under another.
 * A refused caller isn't queued: it must ask again after a release has notified it, and may then
 * be refused once more.
 */
#include "shared/work_budget.h"

#include <unistd.h>

#include <algorithm>

namespace keslo {

std::uint32_t WorkBudget::default_capacity() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 0) return 4;
  return static_cast<std::uint32_t>(std::min<long>(n, UINT32_MAX));
}

// At least 1, which also keeps the clamp in try_acquire valid, as its lower bound may not exceed
// the upper.
WorkBudget::WorkBudget(std::uint32_t capacity) : capacity_(std::max<std::uint32_t>(capacity, 1)) {}

WorkBudget::Grant WorkBudget::try_acquire(std::uint32_t units) {
  std::uint32_t clamped = std::clamp<std::uint32_t>(units, 1, capacity_);
  std::lock_guard lock(counter_mutex_);
  if (in_use_ == 0) {
    in_use_ = clamped;
    return {true, clamped};
  }
  // Added in 64 bits, because near the top of the 32-bit range the sum could wrap to a small
  // number and seem to fit.
  if (std::uint64_t{in_use_} + clamped <= capacity_) {
    in_use_ += clamped;
    return {true, clamped};
  }
  return {false, clamped};
}

void WorkBudget::release(std::uint32_t units) {
  {
    std::lock_guard lock(counter_mutex_);
    in_use_ = units >= in_use_ ? 0 : in_use_ - units;
  }
  // The units are already back when the waiters are notified, so a scheduler that wakes at once
  // sees them as free.
  std::lock_guard lock(waiters_mutex_);
  std::erase_if(waiters_, [](const std::weak_ptr<Notify>& weak) {
    auto wake = weak.lock();
    if (!wake) return true;
    wake->notify();
    return false;
  });
}

void WorkBudget::register_waiter(const std::shared_ptr<Notify>& wake) {
  std::lock_guard lock(waiters_mutex_);
  // Stored weakly, so registering doesn't keep a scheduler's wake-up alive.
  waiters_.push_back(wake);
}

std::uint32_t WorkBudget::in_use() const {
  std::lock_guard lock(counter_mutex_);
  return in_use_;
}

std::size_t WorkBudget::waiter_count() const {
  std::lock_guard lock(waiters_mutex_);
  return waiters_.size();
}

}  // namespace keslo
