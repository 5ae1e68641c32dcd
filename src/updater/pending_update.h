#pragma once
// `PendingUpdate`: the managed slot for the update found by the last successful check and not
// yet installed. Only the check writes it; the install takes a copy. The mutex is held only to
// replace or copy the record, never across a network wait.

#include <mutex>
#include <optional>
#include <utility>

#include "updater/update_manifest.h"

namespace keslo {

class PendingUpdate {
 public:
  void replace(std::optional<UpdateRecord> record) {
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
  }
  std::optional<UpdateRecord> copy() const {
    std::lock_guard lock(mutex_);
    return record_;
  }

 private:
  // Guards record_; a leaf lock.
  mutable std::mutex mutex_;
  std::optional<UpdateRecord> record_;
};

}  // namespace keslo
