#pragma once
// The limit on worker load shared by all engines: a fixed number of units (by default one per
// processor) that every started worker holds until it is reaped. Units given back wake every
// engine's scheduler, so an engine that was refused starts its next job as soon as units are
// free, whichever engine gave them back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/notify.h"

namespace keslo {

class WorkBudget {
 public:
  // The online processor count, or 4 when it cannot be read or reads 0.
  static std::uint32_t default_capacity();

  explicit WorkBudget(std::uint32_t capacity = default_capacity());
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;

  struct Grant {
    bool granted = false;
    std::uint32_t units = 0;  // the request clamped to 1..capacity; the caller keeps this number
  };
  // Granted when nothing is in use (so one job, however large, can always run) or when the
  // clamped request fits.
  Grant try_acquire(std::uint32_t units);
  // Gives units back (never below 0), then wakes every registered scheduler, the caller's own
  // included; forgets schedulers that no longer exist.
  void release(std::uint32_t units);
  // Start-up registers every engine's wake-up once, before its scheduler starts.
  void register_waiter(const std::shared_ptr<Notify>& wake);

  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t in_use() const;
  std::size_t waiter_count() const;

 private:
  const std::uint32_t capacity_;
  // Guards in_use_. Taken after an engine mutex; released before waiters_mutex_ is taken.
  mutable std::mutex counter_mutex_;
  std::uint32_t in_use_ = 0;
  // Guards waiters_. Taken after an engine mutex, never with counter_mutex_; only Notify's leaf
  // lock is taken under it.
  mutable std::mutex waiters_mutex_;
  std::vector<std::weak_ptr<Notify>> waiters_;
};

}  // namespace keslo
