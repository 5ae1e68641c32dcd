// What save_redaction_report costs on the window's thread: the snapshot of an engine holding
// COUNT done jobs with ITEMS items each in their logs, collecting the logs, building the PDF and
// writing it; the flushes to disk (file, then folder after the rename) are timed apart, since
// they measure the disk. Usage: redaction_log_bench DIR [COUNT] [ITEMS] [RUNS] (1000, 8, 5);
// prints the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "redact/file_log.h"
#include "redact/report_file.h"
#include "report/redaction_log_pdf.h"
#include "tools/tools.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The engine is given a sink that discards what it emits, so event delivery adds next to nothing
// to the timings.
class NoEvents : public EventSink {
 public:
  void emit(const std::string&, JsonText) override {}
  void after_finished() override {}
};

// Makes a log that varies with its arguments but is the same on each run. Counts run from 3 to 9:
// file 1 gives 4 for item 0, 9 for item 5 and 3 for item 6. One file in fifty reports an unread
// page, 20 of the default 1000.
nlohmann::json file_log(int file, int items) {
  static const char* kinds[][2] = {{"NAME", "names"},  {"REDACTED", "names"}, {"IBAN", "account"},
                                   {"CARD", "card"},   {"PAN", "govId"},      {"EMAIL", "email"},
                                   {"PHONE", "phone"}, {"DOB", "dob"},        {"ADDRESS", "address"}};
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < items; ++i) {
    // The 9 must match the number of rows in kinds; with the default 8 items the ADDRESS row is
    // not reached.
    const auto& kind = kinds[i % 9];
    list.push_back({{"tag", kind[0]},
                    {"kind", kind[1]},
                    {"count", 3 + (file + i) % 7},
                    {"pages", {1, 2, 3, 5, 8 + i}},
                    {"how", {{"tag", 2}, {"mask", 1 + i % 2}}},
                    {"distinct", 2}});
  }
  return {{"name", "Statement " + std::to_string(file) + " [NAME].pdf"},
          {"pageCount", 12},
          {"items", std::move(list)},
          {"levels", {{"names", "full"}, {"account", "partial"}, {"card", "full"}, {"govId", "full"},
                      {"email", "full"}, {"phone", "partial"}, {"dob", "full"}, {"address", "full"}}},
          {"terms", 3},
          {"findNames", true},
          {"style", "tags"},
          {"unreadPages", file % 50 == 0 ? 1 : 0}};
}

// The jobs enter as a restored queue already marked done, so no OCR run is needed to fill the
// engine.
std::shared_ptr<Engine> engine_with_done_jobs(const fs::path& dir, int count, int items) {
  EngineParts parts;
  parts.hooks = make_tool_hooks(ToolId::ocr);
  parts.shared = {std::make_shared<WorkBudget>(), std::make_shared<WakeLock>(KeepAwakeCommand{}), nullptr};
  parts.sink = std::make_unique<NoEvents>();
  parts.queue_path = dir / "bench-ocr-queue.json";
  for (int i = 1; i <= count; ++i) {
    Job job;
    job.id = static_cast<std::uint64_t>(i);
    job.input = dir / ("in/file-" + std::to_string(i) + ".pdf");
    job.baseDir = dir / "in";
    job.status = JobStatus::done;
    job.output = dir / ("in/file-" + std::to_string(i) + "_ocr.pdf");
    // The count is a flat 5 per item, 40 for 8 items, independent of the counts inside the log.
    job.extra = nlohmann::json{{"redactionLog", file_log(i, items)}, {"redactedCount", items * 5}};
    job.message = std::to_string(items * 5) + " items redacted";
    parts.restored.jobs.push_back(std::move(job));
  }
  // One above the highest restored id, so that a new job would not repeat one.
  parts.restored.next_id = static_cast<std::uint64_t>(count) + 1;
  return Engine::create(std::move(parts));
}

// Takes a copy, so sorting leaves the caller's samples in order. An even number of samples gives
// the upper of the middle two, so {1, 2, 3, 4} gives 3; an empty vector must not be passed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The engine is built once, before the loop, so its setup is in none of the timings.
int run(const fs::path& dir, int count, int items, int runs) {
  fs::create_directories(dir);
  auto engine = engine_with_done_jobs(dir, count, items);
  std::vector<double> snapshot_ms, collect_ms, build_ms, write_ms, sync_ms, rename_ms, total_ms;
  std::size_t bytes = 0, logs_read = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    const nlohmann::json snapshot = engine->get_snapshot();
    snapshot_ms.push_back(ms_since(t0));

    auto t = Clock::now();
    std::vector<FileLog> logs;
    // An empty id list walks the whole queue.
    RedactionLogWalk walk(snapshot, {});
    while (auto log = next_redaction_log(walk)) logs.push_back(std::move(*log));
    collect_ms.push_back(ms_since(t));

    t = Clock::now();
    const std::string pdf = build_redaction_log({"Bulk OCR", "0.0.0", "3 May 2025, 09:30"}, logs);
    build_ms.push_back(ms_since(t));

    t = Clock::now();
    // From the second run on, the commit below replaces the previous run's file, as a repeated
    // save would.
    auto partial = ReportPartial::create(dir / "Redaction log.pdf");
    if (!partial || !partial->write(pdf)) {
      std::fprintf(stderr, "write failed\n");
      return 1;
    }
    write_ms.push_back(ms_since(t));
    // Measured from t0 and taken before sync and commit, so the total holds the four stages above
    // but no disk flush.
    total_ms.push_back(ms_since(t0));

    t = Clock::now();
    if (!partial->sync()) return 1;
    sync_ms.push_back(ms_since(t));
    t = Clock::now();
    if (!partial->commit()) return 1;
    rename_ms.push_back(ms_since(t));
    bytes = pdf.size();
    logs_read = logs.size();
  }
  std::printf("%zu done jobs with %d items each: %zu logs, a PDF of %zu bytes (median of %d runs)\n", logs_read,
              items, logs_read, bytes, runs);
  std::printf("  snapshot  %7.2f ms\n  collect   %7.2f ms\n  build     %7.2f ms\n  write     %7.2f ms\n",
              median(snapshot_ms), median(collect_ms), median(build_ms), median(write_ms));
  std::printf("  total without the flushes: %.2f ms (target < 100 ms)\n", median(total_ms));
  std::printf("  fsync of the file %.2f ms; rename and fsync of the folder %.2f ms\n", median(sync_ms),
              median(rename_ms));
  return 0;
}

}  // namespace
}  // namespace keslo

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: redaction_log_bench DIR [COUNT] [ITEMS] [RUNS]\n");
    return 2;
  }
  // At least one run is forced, since median reads an element even when there are no samples; atoi
  // gives 0 for text that is no number, so RUNS "x" means one run.
  return keslo::run(argv[1], argc > 2 ? std::atoi(argv[2]) : 1000, argc > 3 ? std::atoi(argv[3]) : 8,
                    std::max(1, argc > 4 ? std::atoi(argv[4]) : 5));
}
