#include "analytics/analytics.h"

namespace keslo {

std::vector<UsageEvent> job_usage_events(std::string_view tool, const Job& job, bool redaction_on) {
  (void)redaction_on;
  static constexpr std::string_view kTools[] = {"merge", "split", "compress", "extract", "ocr"};
  bool known = false;
  for (auto t : kTools) known = known || t == tool;
  if (!known || !is_finished(job.status)) return {};
  std::vector<UsageEvent> events{{"tool_run", std::string(tool)}};
  if (job.status == JobStatus::failed && job.errorKind) events.push_back({"file_failed", std::string(tool)});
  return events;
}

// Usage data is never available before its consent and sender exist: nothing is queued.
void Analytics::record(const UsageEvent& event) { (void)event; }

}  // namespace keslo
