#pragma once
// Usage events: what a finished job (or the start of the app) tells about itself, as a few
// small enumerations. No text is kept in an event; names and buckets are written out only
// when a batch is sent, so no path, file name or message can ever reach it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/job.h"

namespace keslo {

// The usage index of a tool. Its order is not ToolId's (ocr comes first there): never cast
// one to the other. An index past `ocr` is written as "ocr".
enum class UsageTool : std::uint8_t { merge, split, compress, extract, ocr };

enum class UsageOutcome : std::uint8_t { ok, skipped, error, cancelled };
// Files of a job: "1", "2-5", "6-20", "21+".
enum class FilesBucket : std::uint8_t { one, up_to_5, up_to_20, over_20 };
// Pages of a job: "1-10", "11-100", "101-1000", "1001+".
enum class PagesBucket : std::uint8_t { up_to_10, up_to_100, up_to_1000, over_1000 };
// Active time of a job: "<10s", "10s-1m", "1m-10m", "10m+".
enum class DurationBucket : std::uint8_t { under_10s, under_1m, under_10m, over_10m };

struct AppStarted {
  bool operator==(const AppStarted&) const = default;
};

struct ToolRun {
  UsageTool tool = UsageTool::merge;
  UsageOutcome outcome = UsageOutcome::ok;
  bool redaction = false;
  FilesBucket files = FilesBucket::one;
  std::optional<PagesBucket> pages;  // none: the job has no page count
  DurationBucket duration = DurationBucket::under_10s;
  bool operator==(const ToolRun&) const = default;
};

struct FileFailed {
  UsageTool tool = UsageTool::merge;
  JobErrorKind kind = JobErrorKind::other;
  bool operator==(const FileFailed&) const = default;
};

// "app_started", "tool_run" or "file_failed".
using AnalyticsEvent = std::variant<AppStarted, ToolRun, FileFailed>;

// The usage index of a tool id text; none for any other text.
std::optional<UsageTool> usage_tool(std::string_view tool);

FilesBucket files_bucket(std::size_t files);
PagesBucket pages_bucket(std::uint32_t pages);
DurationBucket duration_bucket(std::uint64_t active_ms);

// One "tool_run" event, and for a failed job with an error kind one "file_failed" after it;
// nothing for a job that has not finished or an unknown tool name. Files come from the
// entries of `inputs` (a single-file job has none), the duration from `activeMs`.
std::vector<AnalyticsEvent> job_usage_events(std::string_view tool, const Job& job, bool redaction_on);

// Writes the entry "tool" with the tool id text of a usage index.
void write_tool_field(nlohmann::ordered_json& props, UsageTool tool);

// An event as sent: {"name":…,"props":{…}}.
nlohmann::ordered_json event_json(const AnalyticsEvent& event);

struct AppInfo {
  std::string version;
  std::string os;
  std::string arch;
};

// The compact text of one batch: {"v":1,"app":{"version","os","arch"},"events":[…]}.
std::string batch_text(const AppInfo& app, const std::vector<AnalyticsEvent>& events);

}  // namespace keslo
