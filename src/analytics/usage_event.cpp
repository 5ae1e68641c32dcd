/*
 * Turns a finished job into usage events, and events into the JSON text of a batch.
 * job_usage_events reduces the tool name, status, counts and times to enumerations; event_json
 * later writes those as fixed words through the name_of overloads, and batch_text wraps the
 * results with the app's data. The functions share no changing state, only the table of tool
 * names, which is read in both directions.
 */
#include "analytics/usage_event.h"

#include <array>

namespace keslo {

namespace {

// Indexed by the value of UsageTool, so the order must match that enumeration: "compress" is found
// at index 2 and cast to UsageTool::compress. A tool added to one belongs at the same place in the
// other.
constexpr std::array<std::string_view, 5> kToolNames = {"merge", "split", "compress", "extract", "ocr"};

std::string_view name_of(UsageTool tool) {
  const auto index = static_cast<std::size_t>(tool);
  return index < kToolNames.size() ? kToolNames[index] : kToolNames.back();
}

std::string_view name_of(UsageOutcome outcome) {
  switch (outcome) {
    case UsageOutcome::ok: return "ok";
    case UsageOutcome::skipped: return "skipped";
    case UsageOutcome::error: return "error";
    case UsageOutcome::cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn about an enumerator left without a name.
  return "error";
}

std::string_view name_of(FilesBucket files) {
  switch (files) {
    case FilesBucket::one: return "1";
    case FilesBucket::up_to_5: return "2-5";
    case FilesBucket::up_to_20: return "6-20";
    case FilesBucket::over_20: return "21+";
  }
  return "21+";
}

std::string_view name_of(PagesBucket pages) {
  switch (pages) {
    case PagesBucket::up_to_10: return "1-10";
    case PagesBucket::up_to_100: return "11-100";
    case PagesBucket::up_to_1000: return "101-1000";
    case PagesBucket::over_1000: return "1001+";
  }
  return "1001+";
}

std::string_view name_of(DurationBucket duration) {
  switch (duration) {
    case DurationBucket::under_10s: return "<10s";
    case DurationBucket::under_1m: return "10s-1m";
    case DurationBucket::under_10m: return "1m-10m";
    case DurationBucket::over_10m: return "10m+";
  }
  return "10m+";
}

std::optional<UsageOutcome> outcome_of(JobStatus status) {
  switch (status) {
    case JobStatus::done: return UsageOutcome::ok;
    case JobStatus::skipped: return UsageOutcome::skipped;
    case JobStatus::failed: return UsageOutcome::error;
    case JobStatus::cancelled: return UsageOutcome::cancelled;
    case JobStatus::queued:
    case JobStatus::running:
    case JobStatus::paused: return std::nullopt;
  }
  return std::nullopt;
}

// Copied into a string first, so the JSON value owns its text.
nlohmann::ordered_json text(std::string_view value) { return nlohmann::ordered_json(std::string(value)); }

}  // namespace

std::optional<UsageTool> usage_tool(std::string_view tool) {
  for (std::size_t i = 0; i < kToolNames.size(); ++i) {
    if (kToolNames[i] == tool) return static_cast<UsageTool>(i);
  }
  return std::nullopt;
}

FilesBucket files_bucket(std::size_t files) {
  // Takes in 0 as well: a single-file job has no `inputs`, so its count arrives as 0 and is
  // reported as "1".
  if (files <= 1) return FilesBucket::one;
  if (files <= 5) return FilesBucket::up_to_5;
  if (files <= 20) return FilesBucket::up_to_20;
  return FilesBucket::over_20;
}

PagesBucket pages_bucket(std::uint32_t pages) {
  // Upper bounds are inclusive: 100 pages give "11-100" and 101 give "101-1000". A count of 0
  // falls into "1-10".
  if (pages <= 10) return PagesBucket::up_to_10;
  if (pages <= 100) return PagesBucket::up_to_100;
  if (pages <= 1000) return PagesBucket::up_to_1000;
  return PagesBucket::over_1000;
}

DurationBucket duration_bucket(std::uint64_t active_ms) {
  // Upper bounds are exclusive here, unlike the counts above: 9,999 ms is "<10s", 10,000 ms is
  // already "10s-1m".
  if (active_ms < 10'000) return DurationBucket::under_10s;
  if (active_ms < 60'000) return DurationBucket::under_1m;
  if (active_ms < 600'000) return DurationBucket::under_10m;
  return DurationBucket::over_10m;
}

std::vector<AnalyticsEvent> job_usage_events(std::string_view tool, const Job& job, bool redaction_on) {
  const std::optional<UsageTool> index = usage_tool(tool);
  const std::optional<UsageOutcome> outcome = outcome_of(job.status);
  if (!index || !outcome) return {};

  ToolRun run;
  run.tool = *index;
  run.outcome = *outcome;
  run.redaction = redaction_on;
  run.files = files_bucket(job.inputs.size());
  // Stays unset without a page count, and event_json then leaves out "pages" instead of reporting
  // the lowest bucket.
  if (job.pages) run.pages = pages_bucket(*job.pages);
  run.duration = duration_bucket(job.activeMs);
  std::vector<AnalyticsEvent> events{run};
  if (job.status == JobStatus::failed && job.errorKind) events.push_back(FileFailed{*index, *job.errorKind});
  return events;
}

void write_tool_field(nlohmann::ordered_json& props, UsageTool tool) { props["tool"] = text(name_of(tool)); }

nlohmann::ordered_json event_json(const AnalyticsEvent& event) {
  // Ordered objects keep the order of assignment, so "name" precedes "props" in the text sent.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  nlohmann::ordered_json props = nlohmann::ordered_json::object();
  if (const auto* run = std::get_if<ToolRun>(&event)) {
    out["name"] = "tool_run";
    write_tool_field(props, run->tool);
    props["outcome"] = text(name_of(run->outcome));
    props["redaction"] = run->redaction ? "on" : "off";
    props["files"] = text(name_of(run->files));
    if (run->pages) props["pages"] = text(name_of(*run->pages));
    props["duration"] = text(name_of(run->duration));
  } else if (const auto* failed = std::get_if<FileFailed>(&event)) {
    out["name"] = "file_failed";
    write_tool_field(props, failed->tool);
    props["kind"] = text(name_of(failed->kind));
  } else {
    // Only AppStarted is left; its "props" is still written, as an empty object.
    out["name"] = "app_started";
  }
  out["props"] = std::move(props);
  return out;
}

std::string batch_text(const AppInfo& app, const std::vector<AnalyticsEvent>& events) {
  nlohmann::ordered_json batch = nlohmann::ordered_json::object();
  batch["v"] = 1;
  batch["app"] = {{"version", app.version}, {"os", app.os}, {"arch", app.arch}};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AnalyticsEvent& event : events) list.push_back(event_json(event));
  batch["events"] = std::move(list);
  // An indent of -1 gives a single line. Invalid UTF-8, which could come in with the AppInfo
  // strings, is replaced by U+FFFD; the default handler would throw instead and the batch would be
  // lost.
  return batch.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace keslo
