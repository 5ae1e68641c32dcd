/*
 * Follows a worker's stdout line from text to the end of its job, without starting a process: the
 * lines are literals and the exit statuses are built by hand. parse_stdout_line turns a line into
 * a message, apply_worker_message writes that message into a Job, a WorkerReport and a log,
 * make_worker_exit joins the report with the exit status, and map_worker_exit turns the result
 * into a JobOutcome. The tests take these steps in that order. Message order matters in the middle
 * step, because progress is measured against the stage announced before it.
 */
#include "engine/worker_protocol.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keslo {
namespace {

using nlohmann::json;
using Kind = StdoutLine::Kind;

// Text that does not parse as JSON is plain_text, which covers the cut-off object and the bare
// NaN, since JSON has no such number. Valid JSON without a known string under "t" is ignored
// instead. The match is case-sensitive, so "LOG" is ignored while "log" is a message even with no
// other key.
TEST(WorkerProtocol, LineKindsAndDefaults) {
  struct Case {
    const char* line;
    Kind kind;
  };
  const Case cases[] = {
      {"hello", Kind::plain_text},
      {"", Kind::plain_text},
      {"{\"t\":\"log\"", Kind::plain_text},
      {"{\"t\":\"progress\",\"current\":NaN}", Kind::plain_text},
      {"42", Kind::ignored},
      {"true", Kind::ignored},
      {"[1]", Kind::ignored},
      {"{\"t\":5}", Kind::ignored},
      {"{\"level\":\"INFO\"}", Kind::ignored},
      {"{\"t\":\"LOG\"}", Kind::ignored},
      {"{\"t\":\"log\"}", Kind::message},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stdout_line(c.line).kind, c.kind) << c.line;

  // Keys of another JSON type count as missing and take their defaults.
  auto log = std::get<worker_message::Log>(parse_stdout_line(R"({"t":"log","level":3,"msg":null})").message);
  EXPECT_EQ(log.level, "INFO");
  EXPECT_EQ(log.msg, "");
  auto stage = std::get<worker_message::Stage>(parse_stdout_line(R"({"t":"stage","total":"9","unit":1})").message);
  EXPECT_EQ(stage.desc, "Working");
  // The string "9" is not converted to a number: the total stays unset, just as if the key were
  // absent.
  EXPECT_FALSE(stage.total);
  EXPECT_FALSE(stage.unit);
  auto progress = std::get<worker_message::Progress>(parse_stdout_line(R"({"t":"progress","current":"3","total":2.5})").message);
  EXPECT_EQ(progress.current, 0);
  EXPECT_EQ(progress.total, 2.5);
  auto artifact = std::get<worker_message::Artifact>(parse_stdout_line(R"({"t":"artifact","path":7})").message);
  EXPECT_FALSE(artifact.path);

  auto mapping_null = std::get<worker_message::Mapping>(parse_stdout_line(R"({"t":"mapping","mapping":null})").message);
  // The optional records whether the key was there and the JSON value inside it may itself be
  // null, so an explicit null and a missing key stay distinguishable.
  ASSERT_TRUE(mapping_null.mapping);
  EXPECT_TRUE(mapping_null.mapping->is_null());
  auto mapping_absent = std::get<worker_message::Mapping>(parse_stdout_line(R"({"t":"mapping"})").message);
  EXPECT_FALSE(mapping_absent.mapping);

  auto done = std::get<worker_message::Done>(parse_stdout_line(R"({"t":"done","msg":5,"extra":null})").message);
  // Without a usable code a done line counts as 15, which map_worker_exit reports as a crash, so
  // an incomplete done line cannot pass for success.
  EXPECT_EQ(done.code, 15);
  EXPECT_FALSE(done.msg);
  EXPECT_FALSE(done.extra);
  auto done_extra = std::get<worker_message::Done>(parse_stdout_line(R"({"t":"done","code":0,"extra":{"pages":3}})").message);
  EXPECT_EQ(done_extra.code, 0);
  EXPECT_EQ(*done_extra.extra, json({{"pages", 3}}));
}

// An integer that fits in signed 64 bits is cut to its low 32 bits: 4294967298 is 2^32 + 2 and
// gives 2, and -4294967295 is -2^32 + 1 and gives 1. A larger integer, a number written with a
// fraction or exponent, another JSON type or no key gives 15.
TEST(WorkerProtocol, DoneCodeRule) {
  struct Case {
    const char* code;  // JSON text of "code", or null for no key
    std::int32_t expected;
  };
  // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit an int
  // before the minus sign is applied.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"-1", -1},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
      {"4294967298", 2},
      {"-4294967295", 1},
      {"9223372036854775807", -1},
      {"-9223372036854775808", 0},
      {"9223372036854775808", 15},
      {"18446744073709551615", 15},
      {"18446744073709551616", 15},
      {"2.0", 15},
      {"0.5", 15},
      {"1e2", 15},
      {"\"3\"", 15},
      {"true", 15},
      {"null", 15},
      {nullptr, 15},
  };
  for (const auto& c : cases) {
    // The code is spliced in as raw JSON text, so that 2.0 and 1e2 reach the parser in exactly
    // that spelling.
    std::string line = c.code ? std::string(R"({"t":"done","code":)") + c.code + "}" : R"({"t":"done"})";
    auto parsed = parse_stdout_line(line);
    // This has to stop the test on a mismatch, because std::get below throws when the variant
    // holds something other than Done.
    ASSERT_EQ(parsed.kind, Kind::message) << line;
    EXPECT_EQ(std::get<worker_message::Done>(parsed.message).code, c.expected) << line;
  }
}

TEST(WorkerProtocol, LogLineForms) {
  EXPECT_EQ(attempt_log_line(2, "/in/a.pdf"), "── attempt 2: /in/a.pdf");
  EXPECT_EQ(output_log_line("/in/a_compressed.pdf"), "── output: /in/a_compressed.pdf");
  // The leading spaces of the worker's text survive after the one space that follows the tag, so
  // indented output such as a traceback stays readable.
  EXPECT_EQ(stderr_log_line("  boom"), "[stderr]   boom");
  EXPECT_EQ(failed_log_line("bad (exit 7)"), "[FAILED] bad (exit 7)");
  EXPECT_EQ(retrying_message("bad (exit 7)"), "Retrying after: bad (exit 7)");

  using Lines = std::vector<std::string>;
  EXPECT_EQ(worker_log_lines("WARNING", "a\nb"), (Lines{"[WARNING] a", "[WARNING] b"}));
  // A "\r\n" pair ends a line as "\n" does, an empty line in the middle is kept, and the final
  // newline adds no extra entry. A "\r" with no "\n" after it is ordinary text, as the next check
  // shows.
  EXPECT_EQ(worker_log_lines("INFO", "a\r\n\nb\n"), (Lines{"[INFO] a", "[INFO] ", "[INFO] b"}));
  EXPECT_EQ(worker_log_lines("INFO", "a\r"), (Lines{"[INFO] a\r"}));
  // An empty message gives no line at all, not a lone "[INFO] ".
  EXPECT_EQ(worker_log_lines("INFO", ""), Lines{});
}

// A band like the merge tool's: "Merging" 0..0.85, anything else 0.85..0.99.
std::pair<double, double> merge_band(std::string_view stage) {
  return stage == "Merging" ? std::pair{0.0, 0.85} : std::pair{0.85, 0.99};
}

// The three targets that apply_worker_message writes to, held together so that a test can inspect
// them after a run of lines.
struct Applied {
  Job job;
  WorkerReport report;
  std::vector<std::string> log;
};

// Feeds the lines in order into one job, report and log, starting from the given job. Lines that
// do not parse to a message are dropped silently, so a mistyped literal shows up as an unchanged
// job and not as an error here.
Applied apply_lines(std::initializer_list<const char*> lines, Job job = {}) {
  Applied a{std::move(job), {}, {}};
  for (const char* line : lines) {
    auto parsed = parse_stdout_line(line);
    if (parsed.kind == Kind::message) apply_worker_message(parsed.message, merge_band, a.job, a.report, a.log);
  }
  return a;
}

TEST(WorkerProtocol, StageAndProgress) {
  auto a = apply_lines({R"({"t":"stage","desc":"Merging","total":12,"unit":"page"})"});
  // The stage total becomes the page count because the unit is "page"; stageTotal is set whatever
  // the unit is.
  EXPECT_EQ(a.job.pages, 12u);
  EXPECT_EQ(a.job.stageTotal, 12.0);
  EXPECT_EQ(a.job.stageCurrent, 0);
  EXPECT_EQ(a.job.stage, "Merging");

  a = apply_lines({R"({"t":"stage","desc":"Merging","total":12,"unit":"page"})",
                   R"({"t":"progress","current":6})"});
  // 6 of 12 is half of the "Merging" band: 0 + 0.5 * 0.85 = 0.425.
  EXPECT_DOUBLE_EQ(a.job.progress, 0.425);
  EXPECT_EQ(a.job.stageCurrent, 6);
  EXPECT_EQ(a.job.stageTotal, 12.0);

  // More than the total gives the band's high end, never more; a later lower value never
  // lowers progress; a progress line's own total does not change stageTotal.
  a = apply_lines({R"({"t":"stage","desc":"Merging","total":4})", R"({"t":"progress","current":9})",
                   R"({"t":"progress","current":1,"total":100})"});
  // 9 of 4 is capped at the whole band, 0.85. The following value of 1 would give less, so
  // progress stays, while stageCurrent does follow it down to 1.
  EXPECT_DOUBLE_EQ(a.job.progress, 0.85);
  EXPECT_EQ(a.job.stageTotal, 4.0);
  EXPECT_EQ(a.job.stageCurrent, 1);
  EXPECT_FALSE(a.job.pages);

  // A new stage starts at its band's low end; pages keep the larger count, saturating.
  Job with_pages;
  with_pages.pages = 20;
  a = apply_lines({R"({"t":"stage","desc":"Saving","total":3,"unit":"page"})"}, with_pages);
  // The job already had 20 pages and the stage names 3, so 20 stays.
  EXPECT_EQ(a.job.pages, 20u);
  EXPECT_DOUBLE_EQ(a.job.progress, 0.85);
  a = apply_lines({R"({"t":"stage","desc":"Merging","total":1e12,"unit":"page"})"});
  // 1e12 does not fit the 32-bit page count and stops at its maximum, 2^32 - 1, instead of
  // wrapping.
  EXPECT_EQ(a.job.pages, 4294967295u);
  a = apply_lines({R"({"t":"stage","desc":"Merging","total":0.5,"unit":"page"})"});
  // Half a page is less than one whole page and leaves the count unset, yet stageTotal keeps the
  // exact 0.5.
  EXPECT_FALSE(a.job.pages);
  EXPECT_EQ(a.job.stageTotal, 0.5);

  // Without a stage or a total, progress lines only set stageCurrent.
  a = apply_lines({R"({"t":"progress","current":3,"total":4})"});
  EXPECT_EQ(a.job.stageCurrent, 3);
  EXPECT_EQ(a.job.progress, 0);
  a = apply_lines({R"({"t":"stage","desc":"Merging","total":0})", R"({"t":"progress","current":3})"});
  // A total of 0 is stored as no total, which also keeps it from ever being used as a divisor.
  EXPECT_FALSE(a.job.stageTotal);
  EXPECT_EQ(a.job.progress, 0);
  a = apply_lines({R"({"t":"stage","desc":"Merging"})", R"({"t":"progress","current":-3,"total":4})"});
  // A negative value cannot pull progress below 0, but stageCurrent still shows it as sent.
  EXPECT_EQ(a.job.progress, 0);
  EXPECT_EQ(a.job.stageCurrent, -3);
}

TEST(WorkerProtocol, NonFiniteNumbersNeverReachTheJob) {
  // The messages are built directly here because JSON text cannot carry infinity or NaN. The tiny
  // total makes an overflow reachable from finite input: 1e300 / 1e-300 is beyond the range of a
  // double.
  Applied a;
  a.job.stage = "Merging";
  a.job.stageCurrent = 2;
  a.job.stageTotal = 1e-300;
  a.job.progress = 0.1;
  // current / total overflows to infinity: progress is clamped to the band, never infinite.
  apply_worker_message(worker_message::Progress{1e300, std::nullopt}, merge_band, a.job, a.report, a.log);
  EXPECT_DOUBLE_EQ(a.job.progress, 0.85);
  apply_worker_message(worker_message::Progress{INFINITY, std::nullopt}, merge_band, a.job, a.report, a.log);
  apply_worker_message(worker_message::Progress{NAN, 4.0}, merge_band, a.job, a.report, a.log);
  // The infinite and NaN values were skipped, so the last finite one is still in place.
  EXPECT_EQ(a.job.stageCurrent, 1e300);
  EXPECT_DOUBLE_EQ(a.job.progress, 0.85);
  apply_worker_message(worker_message::Stage{"Merging", INFINITY, "page"}, merge_band, a.job, a.report, a.log);
  // An infinite total counts as missing and clears the earlier 1e-300.
  EXPECT_FALSE(a.job.stageTotal);
  EXPECT_TRUE(std::isfinite(a.job.progress));
}

TEST(WorkerProtocol, LogArtifactMappingDone) {
  auto a = apply_lines({
      R"({"t":"log","level":"WARNING","msg":"a\nb"})",
      R"({"t":"log","level":"warning","msg":"c"})",
      R"({"t":"log","level":"ERROR","msg":"e1"})",
      R"({"t":"log","level":"CRITICAL","msg":"e2"})",
      R"({"t":"log","level":"INFO"})",
      R"({"t":"artifact","path":"/o/1.pdf"})",
      R"({"t":"artifact"})",
      R"({"t":"artifact","path":"/o/2.pdf"})",
      R"({"t":"mapping","mapping":{"version":1}})",
      R"({"t":"done","code":7,"msg":"first","extra":{"a":1}})",
      R"({"t":"done","code":0})",
  });
  // The count is per message, not per log line: "a\nb" gives two log lines but one warning. The
  // lower-case "warning" is logged as written and not counted.
  EXPECT_EQ(a.job.warnings, 1u);
  EXPECT_EQ(a.log, (std::vector<std::string>{"[WARNING] a", "[WARNING] b", "[warning] c", "[ERROR] e1",
                                             "[CRITICAL] e2"}));
  // Only the ERROR and CRITICAL texts reach the tail, without their level tags, as it later
  // supplies the failure message.
  EXPECT_EQ(a.report.tail, (std::deque<std::string>{"e1", "e2"}));
  // Paths are collected in the order they arrive, and the artifact line without a path adds
  // nothing.
  EXPECT_EQ(a.report.artifacts, (std::vector<std::filesystem::path>{"/o/1.pdf", "/o/2.pdf"}));
  EXPECT_EQ(*a.report.mapping, json({{"version", 1}}));
  // A later "done" replaces code, message and extra together.
  ASSERT_TRUE(a.report.done);
  EXPECT_EQ(a.report.done->code, 0);
  EXPECT_FALSE(a.report.done->msg);
  EXPECT_FALSE(a.report.extra);

  // A mapping line without the key forgets an earlier mapping.
  a = apply_lines({R"({"t":"mapping","mapping":[1]})", R"({"t":"mapping"})"});
  EXPECT_FALSE(a.report.mapping);

  WorkerReport report;
  for (int i = 1; i <= 6; ++i) report.add_tail("l" + std::to_string(i));
  // The tail holds the last five entries, so the sixth pushes out "l1".
  EXPECT_EQ(report.tail, (std::deque<std::string>{"l2", "l3", "l4", "l5", "l6"}));
}

// Shows which source wins when the report and the process disagree. The two statuses stand for a
// normal exit with code 1 and an end by signal 9; a status has one or the other.
TEST(WorkerProtocol, WorkerExitFromReportAndProcess) {
  WorkerReport report;
  report.add_tail("older");
  report.add_tail("newest");
  ExitStatus exited{1, std::nullopt};
  ExitStatus killed{std::nullopt, 9};

  auto exit = make_worker_exit(report, exited);
  EXPECT_EQ(exit.code, 1);
  // With no done message, the most recent tail entry is used and not the oldest.
  EXPECT_EQ(exit.message, "newest");

  exit = make_worker_exit(report, killed);
  EXPECT_FALSE(exit.code);
  EXPECT_EQ(exit.signal, 9);

  // A "done" code wins over the exit status and over a signal; an empty done message gives way
  // to the tail.
  report.done = WorkerDone{4, std::string()};
  report.extra = json{{"k", 1}};
  exit = make_worker_exit(report, killed);
  EXPECT_EQ(exit.code, 4);
  // The signal is still passed on beside the done code, so the later mapping sees both.
  EXPECT_EQ(exit.signal, 9);
  EXPECT_EQ(exit.message, "newest");
  EXPECT_EQ(*exit.extra, json({{"k", 1}}));
  report.done->msg = "own";
  EXPECT_EQ(make_worker_exit(report, exited).message, "own");
}

// Each row is one WorkerExit and the outcome expected from it. A code, when there is one, decides
// even if a signal is set too: 15 with signal 9 keeps the worker's "Traceback". Only without a
// code does the signal choose the sentence, and then "last words" is dropped.
TEST(WorkerProtocol, MapWorkerExit) {
  struct Case {
    std::optional<std::int32_t> code;
    std::optional<int> signal;
    std::optional<std::string> message;
    const char* outcome;  // done, skipped, failed, missing
    std::string text;
    JobErrorKind kind;
    bool retryable;
  };
  using K = JobErrorKind;
  const std::string no;
  // An empty message counts like a missing one and gives the default sentence for codes 2, 3, 4
  // and 15. Code 8 uses its fixed sentence whatever the worker said, and code 20 uses the one
  // passed in by the caller. Codes with no meaning of their own, such as 7, 1 and -5, get "(exit
  // N)" so that the number is not lost.
  const Case cases[] = {
      {0, {}, "ignored", "done", no, K::other, false},
      {2, {}, "", "failed", "Invalid or unsupported PDF", K::invalid_input, false},
      {2, {}, "not a pdf", "failed", "not a pdf", K::invalid_input, false},
      {3, {}, {}, "missing", "A required component of the app is missing", K::other, false},
      {3, {}, "No Tesseract", "missing", "No Tesseract", K::other, false},
      {4, {}, {}, "failed", "Could not write the output", K::output_error, true},
      {8, {}, "wrong password", "failed", "Encrypted or password-protected PDF", K::encrypted, false},
      {15, {}, {}, "failed", "The worker crashed", K::crashed, true},
      {15, 9, "Traceback", "failed", "Traceback", K::crashed, true},
      {20, {}, "ignored", "skipped", "Signed, left alone", K::digitally_signed, false},
      {7, {}, "bad", "failed", "bad (exit 7)", K::other, true},
      {1, {}, {}, "failed", "Failed (exit 1)", K::other, true},
      {-5, {}, "", "failed", "Failed (exit -5)", K::other, true},
      {{}, 9, "last words", "failed", "Worker crashed (signal 9) — possibly out of memory", K::crashed, true},
      {{}, {}, {}, "failed", "Worker exited unexpectedly", K::crashed, true},
  };
  for (const auto& c : cases) {
    // All rows carry the same extra, so the done and skipped branches can check that it is handed
    // through.
    WorkerExit exit{c.code, c.signal, c.message, json{{"x", 1}}, {}};
    auto outcome = map_worker_exit(exit, "Signed, left alone");
    // -999 stands for "no code" in the label; no row uses it as a real code.
    std::string label = std::to_string(c.code.value_or(-999)) + "/" + std::to_string(c.signal.value_or(0));
    // The conversion to std::string makes this compare text; two const char pointers would be
    // compared by address.
    if (std::string(c.outcome) == "done") {
      ASSERT_TRUE(outcome.is_done()) << label;
      auto& done = std::get<JobOutcome::Done>(outcome.value);
      // The first row gives the message "ignored", which must not survive a success.
      EXPECT_FALSE(done.message);
      EXPECT_EQ(*done.extra, json({{"x", 1}}));
    } else if (std::string(c.outcome) == "skipped") {
      ASSERT_TRUE(outcome.is_skipped()) << label;
      auto& skipped = std::get<JobOutcome::Skipped>(outcome.value);
      EXPECT_EQ(skipped.message, c.text);
      EXPECT_EQ(skipped.kind, c.kind);
      EXPECT_EQ(*skipped.extra, json({{"x", 1}}));
    } else if (std::string(c.outcome) == "missing") {
      ASSERT_TRUE(outcome.is_missing_component()) << label;
      // Only the sentence is compared here; the kind and retryable columns of these rows are
      // fillers.
      EXPECT_EQ(std::get<JobOutcome::MissingComponent>(outcome.value).message, c.text);
    } else {
      ASSERT_TRUE(outcome.is_failed()) << label;
      auto& failed = std::get<JobOutcome::Failed>(outcome.value);
      EXPECT_EQ(failed.message, c.text) << label;
      EXPECT_EQ(failed.kind, c.kind) << label;
      EXPECT_EQ(failed.retryable, c.retryable) << label;
    }
  }
}

}  // namespace
}  // namespace keslo
