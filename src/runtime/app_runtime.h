#pragma once
// The process-wide current runtime choice. Start-up sets it; the OCR-engine installer
// replaces it after an install. Readers clone the status and never hold the lock while a
// process runs.

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "runtime/worker_runtime.h"

namespace keslo {

class AppRuntime {
 public:
  explicit AppRuntime(RuntimeStatus status) : status_(std::move(status)) {}

  RuntimeStatus get() const {
    std::shared_lock lock(mutex_);
    return status_;
  }
  void set(RuntimeStatus status) {
    std::unique_lock lock(mutex_);
    status_ = std::move(status);
  }

 private:
  // Guards `status_`. A leaf lock: nothing else is taken while it is held, and it is
  // released before any engine mutex is taken.
  mutable std::shared_mutex mutex_;
  RuntimeStatus status_;
};

}  // namespace keslo
