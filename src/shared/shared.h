#pragma once
// The process-wide handles every engine holds, built once at start-up.

#include <memory>

#include "analytics/analytics.h"
#include "shared/keep_awake.h"
#include "shared/work_budget.h"

namespace keslo {

struct Shared {
  std::shared_ptr<WorkBudget> budget;
  std::shared_ptr<WakeLock> wake_lock;
  std::shared_ptr<Analytics> analytics;  // none: usage data is not recorded
};

}  // namespace keslo
