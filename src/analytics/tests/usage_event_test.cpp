// What a finished job tells usage data, as the text a batch carries: every bucket boundary,
// every status, and each tool's index.
#include <gtest/gtest.h>

#include "analytics/usage_event.h"

namespace keslo {
namespace {

// Joins the events' JSON with single spaces, in the order they were produced. An empty list gives
// "", which is how the cases below say that a job reports nothing.
std::string texts(const std::vector<AnalyticsEvent>& events) {
  std::string out;
  for (const auto& event : events) out += (out.empty() ? "" : " ") + event_json(event).dump();
  return out;
}

// Builds a job whose paths and message all hold the word "someone", so that a single search finds
// any of them that slips into an event.
Job job_with(JobStatus status, std::size_t inputs, std::optional<std::uint32_t> pages, std::uint64_t active_ms,
             std::optional<JobErrorKind> kind = std::nullopt) {
  Job job;
  job.input = "/home/someone/Clients/Smith v Jones/scan.pdf";
  // With a count of 0 the list stays empty while `input` is still set; the bucket cases expect
  // such a job to count as one file.
  for (std::size_t i = 0; i < inputs; ++i) job.inputs.push_back("/home/someone/in/" + std::to_string(i) + ".pdf");
  job.status = status;
  job.pages = pages;
  job.activeMs = active_ms;
  job.errorKind = kind;
  job.message = "Could not read /home/someone/Clients/Smith v Jones/scan.pdf";
  return job;
}

// The expected text is put together by hand rather than through the JSON library, so the key order
// and the spelling of each value are checked too. The arguments go in unescaped and must hold no
// quotes or backslashes.
std::string tool_run(const char* tool, const char* outcome, const char* redaction, const char* files,
                     const char* pages, const char* duration) {
  std::string props = std::string(R"({"tool":")") + tool + R"(","outcome":")" + outcome + R"(","redaction":")" +
                      redaction + R"(","files":")" + files + "\"";
  // A null `pages` leaves the key out altogether; an unknown page count is not written as null or
  // as a bucket.
  if (pages) props += std::string(R"(,"pages":")") + pages + "\"";
  props += std::string(R"(,"duration":")") + duration + "\"}";
  return R"({"name":"tool_run","props":)" + props + "}";
}

// Each row moves the three measures together, but their buckets are independent of each other.
TEST(JobUsageEvents, BucketsAtEveryBoundary) {
  struct Case {
    std::size_t inputs;
    std::optional<std::uint32_t> pages;
    std::uint64_t active_ms;
    const char* files;
    const char* page_bucket;  // nullptr: no "pages" key
    const char* duration;
  };
  // Neighbouring rows sit on both sides of a boundary: 9'999 ms is still "<10s" and 10'000 ms is
  // already "10s-1m"; 5 inputs are "2-5" and 6 are "6-20". A known count of 0 pages falls in
  // "1-10", unlike an absent one. The last row holds the largest 32-bit page count and 64-bit
  // duration, where a narrowing conversion would land in a lower bucket.
  const Case cases[] = {
      {0, std::nullopt, 0, "1", nullptr, "<10s"},
      {1, 0, 9'999, "1", "1-10", "<10s"},
      {2, 10, 10'000, "2-5", "1-10", "10s-1m"},
      {5, 11, 59'999, "2-5", "11-100", "10s-1m"},
      {6, 100, 60'000, "6-20", "11-100", "1m-10m"},
      {20, 101, 599'999, "6-20", "101-1000", "1m-10m"},
      {21, 1000, 600'000, "21+", "101-1000", "10m+"},
      {400, 1001, 86'400'000, "21+", "1001+", "10m+"},
      {1, 4'294'967'295u, 18'446'744'073'709'551'615ull, "1", "1001+", "10m+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, " + std::to_string(c.active_ms) + " ms");
    Job job = job_with(JobStatus::done, c.inputs, c.pages, c.active_ms);
    EXPECT_EQ(texts(job_usage_events("merge", job, false)),
              tool_run("merge", "ok", "off", c.files, c.page_bucket, c.duration));
  }
}

// A finished job gives one tool_run, and a failed one adds file_failed after it, but only when its
// error kind is known. A skipped job gets no second event even though it carries a kind. Jobs that
// are queued, running or paused give nothing, and neither does a tool name without an exact match,
// so "OCR" is not "ocr".
TEST(JobUsageEvents, StatusesToolsAndTheFailureThatFollows) {
  struct Case {
    const char* tool;
    JobStatus status;
    std::optional<JobErrorKind> kind;
    bool redaction;
    std::string expected;  // "" for no events
  };
  const Case cases[] = {
      {"merge", JobStatus::done, std::nullopt, false, tool_run("merge", "ok", "off", "1", nullptr, "<10s")},
      {"split", JobStatus::skipped, JobErrorKind::no_bookmarks, false,
       tool_run("split", "skipped", "off", "1", nullptr, "<10s")},
      {"compress", JobStatus::cancelled, std::nullopt, false,
       tool_run("compress", "cancelled", "off", "1", nullptr, "<10s")},
      {"extract", JobStatus::failed, JobErrorKind::encrypted, true,
       tool_run("extract", "error", "on", "1", nullptr, "<10s") +
           R"( {"name":"file_failed","props":{"tool":"extract","kind":"encrypted"}})"},
      {"ocr", JobStatus::failed, JobErrorKind::already_has_text, true,
       tool_run("ocr", "error", "on", "1", nullptr, "<10s") +
           R"( {"name":"file_failed","props":{"tool":"ocr","kind":"already_has_text"}})"},
      {"ocr", JobStatus::failed, std::nullopt, false, tool_run("ocr", "error", "off", "1", nullptr, "<10s")},
      {"ocr", JobStatus::queued, std::nullopt, false, ""},
      {"ocr", JobStatus::running, std::nullopt, false, ""},
      {"ocr", JobStatus::paused, std::nullopt, false, ""},
      {"OCR", JobStatus::done, std::nullopt, false, ""},
      {"pdf", JobStatus::failed, JobErrorKind::crashed, false, ""},
      {"", JobStatus::done, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(name_of(c.status)));
    // Inputs, pages and time are the same for every case, which is why each expected tool_run has
    // files "1", no pages and "<10s".
    Job job = job_with(c.status, 0, std::nullopt, 0, c.kind);
    const std::string got = texts(job_usage_events(c.tool, job, c.redaction));
    // Compares the whole text, so a missing, extra or reordered event fails as well as a wrong
    // field.
    EXPECT_EQ(got, c.expected);
    // Nothing of the job's paths or message ever reaches an event.
    EXPECT_EQ(got.find("someone"), std::string::npos);
  }
}

// The numbers are pinned because a cast from an integer, as in the last step, depends on them.
TEST(UsageIndex, IsNotTheToolIdOrderAndPastOcrIsWrittenOcr) {
  const std::pair<const char*, int> order[] = {{"merge", 0}, {"split", 1}, {"compress", 2}, {"extract", 3}, {"ocr", 4}};
  for (const auto& [tool, index] : order) {
    // Stops the test on an unknown name, since the next line dereferences the optional.
    ASSERT_TRUE(usage_tool(tool)) << tool;
    EXPECT_EQ(static_cast<int>(*usage_tool(tool)), index) << tool;
  }
  nlohmann::ordered_json props = nlohmann::ordered_json::object();
  // 9 lies outside the 0 to 4 checked above; the writer still has to produce a tool name, and
  // falls back to "ocr".
  write_tool_field(props, static_cast<UsageTool>(9));
  EXPECT_EQ(props.dump(), R"({"tool":"ocr"})");
}

TEST(BatchText, ExactTextForEachKind) {
  const AppInfo app{"0.3.2", "linux", "x86_64"};
  // The initializers follow the field order: tool, outcome, redaction, files, pages, duration.
  // Reordering the struct's fields would change what these lines mean.
  ToolRun with_pages{UsageTool::split, UsageOutcome::ok, false, FilesBucket::up_to_20, PagesBucket::up_to_1000,
                     DurationBucket::under_1m};
  ToolRun without_pages{UsageTool::ocr, UsageOutcome::cancelled, true, FilesBucket::one, std::nullopt,
                        DurationBucket::over_10m};
  const std::vector<AnalyticsEvent> events = {AppStarted{}, with_pages, without_pages,
                                              FileFailed{UsageTool::compress, JobErrorKind::no_savings}};
  // Adjacent raw strings join into one text without line breaks, so this compares the compact body
  // byte for byte, with the events in their given order and pages absent from the second run.
  EXPECT_EQ(batch_text(app, events),
            R"({"v":1,"app":{"version":"0.3.2","os":"linux","arch":"x86_64"},"events":[)"
            R"({"name":"app_started","props":{}},)"
            R"({"name":"tool_run","props":{"tool":"split","outcome":"ok","redaction":"off","files":"6-20",)"
            R"("pages":"101-1000","duration":"10s-1m"}},)"
            R"({"name":"tool_run","props":{"tool":"ocr","outcome":"cancelled","redaction":"on","files":"1",)"
            R"("duration":"10m+"}},)"
            R"({"name":"file_failed","props":{"tool":"compress","kind":"no_savings"}}]})");
  // Quotes inside the version must come out escaped; the backslashes in the raw string are literal
  // characters of the expected body. An empty batch still has its "events" key, with an empty
  // array.
  EXPECT_EQ(batch_text(AppInfo{"1.0.0-\"beta\"", "linux", "x86_64"}, {}),
            R"({"v":1,"app":{"version":"1.0.0-\"beta\"","os":"linux","arch":"x86_64"},"events":[]})");
}

}  // namespace
}  // namespace keslo
