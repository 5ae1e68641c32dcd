#pragma once
// Usage data as the engines see it: the events a finished job gives, and the handle that queues
// them. Consent, the queue and the sender are not built yet; until then no event is queued.

#include <string>
#include <string_view>
#include <vector>

#include "model/job.h"

namespace keslo {

struct UsageEvent {
  std::string name;  // "tool_run", "file_failed"
  std::string tool;
};

// One "tool_run" event, and for a failed job with an error kind one "file_failed" after it;
// nothing for a job that has not finished or an unknown tool name.
std::vector<UsageEvent> job_usage_events(std::string_view tool, const Job& job, bool redaction_on);

class Analytics {
 public:
  // Takes only the usage-data state's own mutex; never fails.
  void record(const UsageEvent& event);
};

}  // namespace keslo
