/*
 * Pins down the stored form of a job: the exact text written, the forms the reader accepts or
 * refuses, and the resets between attempts. Most tests start from one of two fixtures: fresh(), a
 * job in memory whose text is kFresh, or minimal(), a JSON text with little more than the required
 * keys. Expected results are whole texts or whole jobs where possible, so that an unexpected
 * change in a field shows up as well.
 */
#include "model/job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace keslo {
namespace {

// The adjacent literals join without white space, matching compact output. The 25 keys stand in
// the order the array form uses too.
const std::string kFresh =
    R"({"id":7,"input":"/in/a.pdf","inputs":[],"name":null,"groupDir":null,"target":null,"baseDir":"/in",)"
    R"("sizeBytes":1234,"status":"queued","stage":null,"stageCurrent":0.0,"stageTotal":null,"pages":null,)"
    R"("progress":0.0,"output":null,"outputs":[],"outputSize":null,"extra":null,"message":null,"errorKind":null,)"
    R"("attempts":0,"warnings":0,"startedAt":null,"finishedAt":null,"activeMs":0})";

// Sets only what differs from a default Job, so the comparison with kFresh also checks the
// defaults.
Job fresh() {
  Job j;
  j.id = 7;
  j.input = "/in/a.pdf";
  j.baseDir = "/in";
  j.sizeBytes = 1234;
  return j;
}

// A stored job holding only the ten required keys, with one key replaced or added.
std::string minimal(const std::string& extra_members = "") {
  // `extra_members` is pasted in behind the last key and must start with a comma. Naming a key
  // that is already present produces a duplicate, which one of the refusal cases relies on.
  return R"({"id":1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"queued","stageCurrent":0,)"
         R"("progress":0,"attempts":0,"warnings":0,"activeMs":0)" +
         extra_members + "}";
}

TEST(JobJson, WritesEveryKeyInOrderWithFloatsAndNulls) {
  auto text = job_to_json(fresh());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(dump_compact(*text), kFresh);

  Job done = fresh();
  done.status = JobStatus::done;
  done.stage = "Writing";
  // Whole numbers in float fields must still be written with a fraction: 3 becomes 3.0.
  done.stageCurrent = 3;
  done.stageTotal = 4;
  done.pages = 12;
  done.progress = 0.85;
  done.output = "/in/a_ocr.pdf";
  done.outputSize = 99;
  // "b" is given first but expected second: this free-form object sorts its keys, while the job's
  // own keys keep their declared order.
  done.extra = nlohmann::json{{"b", 1}, {"a", {1.5, nullptr}}};
  // The dash is expected as raw UTF-8 in the output, not as an escape.
  done.message = "Done \u2014 12 pages";
  done.errorKind = JobErrorKind::already_has_text;
  done.attempts = 1;
  done.startedAt = 1700000000000ULL;
  done.finishedAt = 1700000000500ULL;
  done.activeMs = 500;
  EXPECT_EQ(dump_compact(*job_to_json(done)),
            R"({"id":7,"input":"/in/a.pdf","inputs":[],"name":null,"groupDir":null,"target":null,"baseDir":"/in",)"
            R"("sizeBytes":1234,"status":"done","stage":"Writing","stageCurrent":3.0,"stageTotal":4.0,"pages":12,)"
            R"("progress":0.85,"output":"/in/a_ocr.pdf","outputs":[],"outputSize":99,"extra":{"a":[1.5,null],"b":1},)"
            R"("message":"Done — 12 pages","errorKind":"already_has_text","attempts":1,"warnings":0,)"
            R"("startedAt":1700000000000,"finishedAt":1700000000500,"activeMs":500})");
}

TEST(JobJson, WriteFailsOnlyForNonUtf8PathsAndNeverWritesNonFiniteFloats) {
  // Covers a plain path, the second entry of a list and an optional path. The bytes FF, FE and C0
  // cannot occur in valid UTF-8.
  for (auto mutate : std::vector<void (*)(Job&)>{
           [](Job& j) { j.input = "/in/\xFF.pdf"; },
           [](Job& j) { j.outputs = {"/ok.pdf", "/bad\xC0.pdf"}; },
           [](Job& j) { j.groupDir = "/\xFE"; },
       }) {
    Job j = fresh();
    mutate(j);
    auto r = job_to_json(j);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
  }
  Job j = fresh();
  j.message = "text \xFF";  // not a path: written, repaired
  // Infinity in the optional float must become null, whereas NaN and minus infinity in the two
  // required ones must become 0.0.
  j.stageTotal = std::numeric_limits<double>::infinity();
  j.progress = std::nan("");
  j.stageCurrent = -std::numeric_limits<double>::infinity();
  auto r = job_to_json(j);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE((*r)["stageTotal"].is_null());
  // Required floats stay numbers, so the file the job is written into still reads back.
  EXPECT_EQ(dump_compact((*r)["progress"]), "0.0");
  EXPECT_EQ(dump_compact((*r)["stageCurrent"]), "0.0");
  EXPECT_TRUE(job_from_json_text(dump_compact(*r)).ok());
}

// Both rejected inputs must leave 0.5 untouched before 0.75 is accepted. The saturating conversion
// clamps 1e12 to the largest u32 and -3 to 0, turns NaN into 0, and cuts 12.9 down to 12 instead
// of rounding.
TEST(JobJson, SetFiniteKeepsTheOldValueForNonFiniteInput) {
  double field = 0.5;
  set_finite(field, std::nan(""));
  set_finite(field, std::numeric_limits<double>::infinity());
  EXPECT_EQ(field, 0.5);
  set_finite(field, 0.75);
  EXPECT_EQ(field, 0.75);
  EXPECT_EQ(saturate_u32(1e12), 4294967295u);
  EXPECT_EQ(saturate_u32(-3), 0u);
  EXPECT_EQ(saturate_u32(std::nan("")), 0u);
  EXPECT_EQ(saturate_u32(12.9), 12u);
}

TEST(JobJson, RoundTripsEveryFieldAndStatus) {
  std::vector<Job> jobs;
  // The values 0 to 6 stand for the seven statuses; a new one needs a higher bound here.
  for (int s = 0; s <= 6; ++s) {
    Job j = fresh();
    j.id = static_cast<std::uint64_t>(s);
    j.status = static_cast<JobStatus>(s);
    jobs.push_back(j);
  }
  Job group = fresh();
  group.inputs = {"/g/1.pdf", "/g/2.pdf"};
  group.input = "/g/1.pdf";
  group.name = "g";
  group.groupDir = "/g";
  group.target = "/out/g.pdf";
  group.outputs = {"/out/1.pdf", "/out/2.pdf"};
  group.extra = nlohmann::json{{"redactedCount", 3}, {"nested", {{"x", {true, "y"}}}}};
  group.errorKind = JobErrorKind::other;
  // 0.1 has no exact binary form, so equality after the round trip requires the writer to print
  // enough digits.
  group.stageTotal = 0.1;
  group.progress = 1;
  group.warnings = 4294967295u;
  // The largest 64-bit id would be rounded if it passed through a double anywhere on the way.
  group.id = std::numeric_limits<std::uint64_t>::max();
  jobs.push_back(group);
  for (const auto& j : jobs) {
    auto text = dump_compact(*job_to_json(j));
    auto back = job_from_json_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, j) << text;
    // Writing the job again must give the same text, which also covers key order and number
    // format.
    EXPECT_EQ(dump_compact(*job_to_json(*back)), text);
  }
}

TEST(JobJson, ReaderAcceptsTheStoredForms) {
  // The optional keys are absent here, and the reader has to fill in empty values for them.
  auto minimal_job = job_from_json_text(minimal());
  ASSERT_TRUE(minimal_job.ok()) << minimal_job.error();
  EXPECT_TRUE(minimal_job->inputs.empty());
  EXPECT_FALSE(minimal_job->errorKind.has_value());
  EXPECT_FALSE(minimal_job->extra.has_value());

  // Among these are unknown keys with nested values, explicit nulls, the array form with all 25
  // values and spaces around it, and a whole number for the float "stageTotal".
  const std::vector<std::string> accepted = {
      minimal(R"(,"unknown":{"deep":[1,{"x":null}]},"other":[1,2])"),
      minimal(R"(,"errorKind":null,"extra":null)"),
      R"({"id":1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"done","stageCurrent":0,"progress":1,)"
      R"("attempts":0,"warnings":0,"activeMs":0})",
      " [7,\"/in/a.pdf\",[],null,null,null,\"/in\",1234,\"queued\",null,0.0,null,null,0.0,null,[],null,null,null,"
      "null,0,0,null,null,0] ",
      minimal(R"(,"extra":{"k":1,"k":2})"),  // extra is free-form: the last value wins
      minimal(R"(,"stageTotal":5)"),
  };
  for (const auto& text : accepted) EXPECT_TRUE(job_from_json_text(text).ok()) << text;
  EXPECT_EQ(job_from_json_text(minimal(R"(,"extra":{"k":1,"k":2})"))->extra, (nlohmann::json{{"k", 2}}));
  // "progress2" must be skipped as unknown, not matched by its beginning, so progress stays 0.
  EXPECT_EQ(job_from_json_text(minimal(R"(,"progress2":1)"))->progress, 0.0);
}

TEST(JobJson, ReaderRefusesEveryBrokenForm) {
  struct Case {
    std::string text;
    std::string error;  // a part of the error text; empty: any error
  };
  // "activeMs" is absent as well, so the case also checks which of two missing keys gets reported.
  const std::string no_id = R"({"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"queued",)"
                            R"("stageCurrent":0,"progress":0,"attempts":0,"warnings":0})";
  // Several numbers sit just past a limit: 4294967296 is one more than a u32 holds,
  // 18446744073709551616 one more than a u64. 2.0 and 1e1 are whole in value but written as
  // floats, which integer fields refuse. The array cases have 2 and 26 values against 25 fields.
  const std::vector<Case> cases = {
      {no_id, "missing field `id`"},  // the first missing key in table order
      {minimal(R"(,"id":2)"), "duplicate field `id`"},
      {minimal(R"(,"name":"a","name":"b")"), "duplicate field `name`"},
      {R"({"id":1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"Done","stageCurrent":0,"progress":0,)"
       R"("attempts":0,"warnings":0,"activeMs":0})",
       "unknown variant `Done`, expected one of `queued`, `running`, `paused`, `done`, `skipped`, `failed`, "
       "`cancelled`"},
      {minimal(R"(,"errorKind":"Timeout")"), "unknown variant `Timeout`"},
      {minimal(R"(,"pages":1.5)"), ""},
      {minimal(R"(,"pages":-1)"), ""},
      {minimal(R"(,"pages":4294967296)"), ""},
      {minimal(R"(,"pages":2.0)"), ""},
      {minimal(R"(,"pages":1e1)"), ""},
      {minimal(R"(,"outputSize":"5")"), ""},
      {minimal(R"(,"stageTotal":"1")"), ""},
      {minimal(R"(,"groupDir":["a"])"), ""},
      {minimal(R"(,"inputs":null)"), ""},
      {minimal(R"(,"inputs":["/a",1])"), ""},
      {minimal(R"(,"target":"/a\u0000b")"), "NUL"},
      {minimal(R"(,"startedAt":18446744073709551616)"), ""},
      {R"({"id":1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"queued","stageCurrent":null,)"
       R"("progress":0,"attempts":0,"warnings":0,"activeMs":0})",
       ""},
      {R"({"id":1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"queued","stageCurrent":0,)"
       R"("progress":0,"attempts":1.5,"warnings":0,"activeMs":0})",
       ""},
      {R"({"id":-1,"input":"/a.pdf","baseDir":"/","sizeBytes":0,"status":"queued","stageCurrent":0,)"
       R"("progress":0,"attempts":0,"warnings":0,"activeMs":0})",
       ""},
      {"[7,\"/in/a.pdf\"]", "invalid length 2, expected struct Job with 25 elements"},
      {"[7,\"/in/a.pdf\",[],null,null,null,\"/in\",1234,\"queued\",null,0.0,null,null,0.0,null,[],null,null,null,"
       "null,0,0,null,null,0,1]",
       "invalid length 26"},
      {"\"job\"", "expected struct Job"},
      {minimal() + "x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = job_from_json_text(c.text);
    // ASSERT leaves the test at the first text that is wrongly accepted, since error() below is
    // only valid on a failed result.
    ASSERT_FALSE(r.ok()) << c.text;
    if (!c.error.empty()) {
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text << " -> " << r.error();
    }
  }
}

TEST(JobJson, StatusNamesAndLists) {
  EXPECT_EQ(*parse_status_list(nlohmann::json::parse(R"(["done","skipped","cancelled"])")),
            (std::vector<JobStatus>{JobStatus::done, JobStatus::skipped, JobStatus::cancelled}));
  // A single bad entry refuses the whole list, even after a good one; a bare string or null is not
  // taken as a list.
  for (const char* bad : {R"(["done","Done"])", R"(["done",3])", R"("done")", "null"})
    EXPECT_FALSE(parse_status_list(nlohmann::json::parse(bad)).ok()) << bad;
  EXPECT_EQ(name_of(JobErrorKind::missing_dependency), "missing_dependency");
  EXPECT_EQ(name_of(JobErrorKind::other), "other");
  EXPECT_EQ(*engine_state_from_value("paused"), EngineState::paused);
  // Names are matched with their case, so "Paused" is refused.
  EXPECT_FALSE(engine_state_from_value("Paused").ok());
  EXPECT_TRUE(is_finished(JobStatus::cancelled));
  // Paused counts as active and not as finished.
  EXPECT_FALSE(is_finished(JobStatus::paused));
  EXPECT_TRUE(is_active(JobStatus::paused));
}

TEST(JobJson, AttemptAndRetryResets) {
  // Dirties the fields that a reset should clear, along with pages and name, which both resets
  // must keep.
  Job j = fresh();
  j.pages = 3;
  j.name = "g";
  j.attempts = 2;
  j.status = JobStatus::failed;
  j.output = "/o.pdf";
  j.outputs = {"/o.pdf"};
  j.extra = nlohmann::json::object();
  j.message = "boom";
  j.errorKind = JobErrorKind::crashed;
  j.progress = 0.5;
  j.warnings = 2;
  j.finishedAt = 9;
  // Works on a copy, so that the retry part below starts from the same failed job.
  Job started = j;
  begin_attempt(started, 1000);
  // Built up from fresh(), so a leftover output, message, error kind or warning count makes the
  // comparison fail. The attempt count goes from 2 to 3.
  Job expect_started = fresh();
  expect_started.pages = 3;
  expect_started.name = "g";
  expect_started.attempts = 3;
  expect_started.status = JobStatus::running;
  expect_started.stage = "Starting";
  expect_started.startedAt = 1000;
  EXPECT_EQ(started, expect_started);

  Job retried = j;
  // The failed job has no stage or start time yet; they are set here so that clearing them can be
  // observed.
  retried.stage = "OCR";
  retried.startedAt = 5;
  reset_for_retry(retried);
  // Unlike a new attempt, a retry puts the count back to 0 and the status back to queued, both as
  // fresh() has them.
  Job expect_retried = fresh();
  expect_retried.pages = 3;
  expect_retried.name = "g";
  EXPECT_EQ(retried, expect_retried);
}

}  // namespace
}  // namespace keslo
