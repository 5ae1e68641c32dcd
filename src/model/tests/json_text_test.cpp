/*
 * Holds the writers that append JSON straight to a string to the exact bytes that come from
 * building a JSON value and dumping it. Hard texts and floats are tried alone first; tricky_jobs
 * then spreads the same values over the fields of whole jobs, and the last test places those jobs
 * in a complete queue file. A failure in the scalar tests is therefore best looked at first, since
 * the later tests reuse the same texts and floats.
 */
#include "model/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/job.h"
#include "model/persisted.h"
#include "model/tool_settings.h"
#include "model/unicode.h"

namespace keslo {
namespace {

// Texts that exercise every escaping rule: quotes, backslashes, each control character class,
// DEL, non-ASCII, and byte sequences that are not UTF-8 (lone continuation, overlong, surrogate,
// beyond U+10FFFF, cut short).
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "quote \" and back\\slash /",
    std::string("nul \0 inside", 12),
    "\b\f\n\r\t\x01\x1f\x7f",
    "Überweisung – 日本語 😀",
    "bad \x80 byte",
    "overlong \xC0\xAF",
    "surrogate \xED\xA0\x80",
    "too big \xF4\x90\x80\x80",
    "cut \xE2\x82",
};

// Both signs of zero, values on either side of the switch to an exponent, and the two kinds of
// value JSON has no number for.
const std::vector<double> kFloats = {0.0, -0.0, 0.1, 1e-7, 1e21, 5.0, 123456789.125, 1.0 / 3, 2.5e-308,
                                     std::numeric_limits<double>::max(), -42.5,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity()};

TEST(JsonText, ScalarsMatchTheLibraryDump) {
  for (const auto& text : kTexts) {
    std::string out;
    json_text::append_string(out, text);
    EXPECT_EQ(out, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << text;
  }
  // The largest value, 18446744073709551615, would come out wrong if it passed through a signed
  // integer or a double.
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{4294967295u},
                          std::numeric_limits<std::uint64_t>::max()}) {
    std::string out;
    json_text::append_unsigned(out, n);
    EXPECT_EQ(out, nlohmann::json(n).dump());
  }
}

// The shortest text that reads back to the same value, always with "." or an exponent; the
// exponent has no "+" and no leading zero.
TEST(JsonText, FloatsInTheirShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {0.1, "0.1"},
      {-42.5, "-42.5"},
      {123456789.125, "123456789.125"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e21, "1e21"},
      {1e100, "1e100"},
      {2.5e-308, "2.5e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    json_text::append_double(out, value);
    EXPECT_EQ(out, text);
    // The value-based dump must spell floats the same way, or the two routes to a job's text would
    // differ. The library's own dump writes 1e+21 and 1e-07 where 1e21 and 1e-7 are wanted here.
    EXPECT_EQ(dump_compact(nlohmann::json::array({value})), std::string("[") + text + "]");
    if (std::isfinite(value)) {
      const double back = nlohmann::json::parse(out).get<double>();
      // Compares the bits, because -0.0 == 0.0 is true and a lost sign would go unseen. NaN and
      // infinity are left out, since their text is null and holds no number to read back.
      EXPECT_EQ(std::memcmp(&back, &value, sizeof back), 0) << text;
    }
  }
}

// The ids tell which input a failure came from: 100 + i for kTexts[i], 200 + i for kFloats[i], the
// largest 64-bit number for the full job.
std::vector<Job> tricky_jobs() {
  std::vector<Job> jobs;
  Job base;
  base.id = 1;
  base.input = "/in/a.pdf";
  base.baseDir = "/in";
  jobs.push_back(base);

  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    Job j = base;
    j.id = 100 + i;
    // A path that is not valid UTF-8 makes append_job_text fail, so broken texts go only into the
    // free-text fields below.
    if (is_valid_utf8(kTexts[i])) {
      j.input = "/in/" + kTexts[i] + ".pdf";
      j.inputs = {j.input, "/in/\"b\".pdf"};
      j.groupDir = "/in/" + kTexts[i];
      j.target = "/out/" + kTexts[i] + ".pdf";
      j.output = "/out/x " + kTexts[i];
      j.outputs = {"/out/1", "/out/\t2"};
    }
    // Not paths: these texts may hold anything.
    j.name = kTexts[i];
    j.stage = kTexts[i];
    j.message = kTexts[i];
    jobs.push_back(j);
  }
  for (std::size_t i = 0; i < kFloats.size(); ++i) {
    Job j = base;
    j.id = 200 + i;
    j.stageCurrent = kFloats[i];
    // The shifts put three different floats in one job and wrap at the end of the 13 values. For i
    // = 0 the fields get 0.0, 1e-7 and 5.0; for i = 12 they get infinity, 0.1 and 1e21.
    j.progress = kFloats[(i + 3) % kFloats.size()];
    j.stageTotal = kFloats[(i + 5) % kFloats.size()];
    jobs.push_back(j);
  }
  Job full = base;
  full.id = std::numeric_limits<std::uint64_t>::max();
  full.sizeBytes = std::numeric_limits<std::uint64_t>::max() - 1;
  full.status = JobStatus::failed;
  full.pages = std::numeric_limits<std::uint32_t>::max();
  full.outputSize = 0;
  full.errorKind = JobErrorKind::missing_dependency;
  full.attempts = 3;
  full.warnings = 4294967295u;
  full.startedAt = 1766300000000;
  full.finishedAt = 1766300000001;
  full.activeMs = 12;
  // The extra member may be JSON of any kind. Parsing into nlohmann::json sorts object keys, so z,
  // a, m is held as a, m, z in both forms.
  for (const char* extra : {R"({"z":1,"a":[0.1,1e21,"\u0001"],"m":{"y":null,"b":true}})", "-3", "\"text\"",
                            "[]", "1e-7", "18446744073709551615"}) {
    full.extra = nlohmann::json::parse(extra);
    jobs.push_back(full);
  }
  // The failed status is missing here because the full job above carries it.
  for (JobStatus s : {JobStatus::queued, JobStatus::running, JobStatus::paused, JobStatus::done,
                      JobStatus::skipped, JobStatus::cancelled}) {
    Job j = base;
    j.status = s;
    jobs.push_back(j);
  }
  return jobs;
}

TEST(JsonText, JobTextMatchesBothValueForms) {
  for (const Job& job : tricky_jobs()) {
    std::string declared, sorted;
    ASSERT_TRUE(append_job_text(declared, job, JobKeys::declared).ok());
    ASSERT_TRUE(append_job_text(sorted, job, JobKeys::sorted).ok());
    EXPECT_EQ(declared, dump_compact(*job_to_json(job))) << job.id;
    EXPECT_EQ(sorted, dump_compact(*job_to_value(job))) << job.id;
  }

  Job bad;
  // The bad path comes second, so the writer meets it when part of the job may already be written;
  // the caller's string must still be left as it was.
  bad.outputs = {"/out/ok", "/out/\xFF"};
  std::string out = "keep";
  Status s = append_job_text(out, bad, JobKeys::declared);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kInvalidUtf8PathError);
  EXPECT_FALSE(job_to_json(bad).ok());
  EXPECT_EQ(out, "keep");
}

TEST(JsonText, QueueFileMatchesTheValueBuiltForm) {
  ToolSettings settings = ToolSettings::defaults(ToolId::compress);
  const std::vector<InFlightV2> flights = {{4242, {"/out/a.vrm-partial.pdf", "/out/\"b\".vrm-partial.txt"}}, {7, {}}};
  for (const auto& jobs : {std::vector<Job>{}, tricky_jobs()}) {
    for (EngineState state : {EngineState::idle, EngineState::paused}) {
      // ordered_json keeps the order of insertion, so the order of these assignments is the key
      // order the file must have.
      ordered_json doc = ordered_json::object();
      doc["version"] = 1;
      doc["settings"] = settings.to_text_form();
      doc["jobs"] = ordered_json::array();
      for (const Job& job : jobs) doc["jobs"].push_back(*job_to_json(job));
      doc["next_id"] = 987654321;
      doc["state"] = std::string(name_of(state));
      doc["in_flight"] = ordered_json::array();
      for (const auto& f : flights) {
        ordered_json partials = ordered_json::array();
        for (const auto& p : f.partials) partials.push_back(p.native());
        doc["in_flight"].push_back(ordered_json{{"pid", f.pid}, {"partials", partials}});
      }
      auto text = write_persisted_json(settings, jobs, 987654321, state, flights);
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_EQ(*text, dump_compact(doc));
    }
  }
}

}  // namespace
}  // namespace keslo
