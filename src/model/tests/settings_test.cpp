/*
 * Pins down how stored settings become usable ones and how they are written back. Most of the work
 * is one table, run through stored(): given JSON is laid over a tool's defaults, refused if a
 * value has the wrong type, and otherwise normalised into range. Further tests fix the error
 * messages, the defaults that depend on the processor count and the exact text of each tool's
 * defaults. The last two cover the redact record, which OCR and extract share, with the JSON
 * shapes its reader takes and the clean-up of its terms.
 */
#include "model/tool_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keslo {
namespace {

using nlohmann::json;
// A fixed count makes the expected numbers hold on any machine: 8 processors give 3 parallel files
// and 2 jobs per file.
constexpr unsigned kCpus = 8;

// set_settings' path: the given value over the defaults, then normalised.
Result<json> stored(ToolId tool, const json& given) {
  auto s = ToolSettings::over_defaults(tool, given, kCpus);
  // A value that cannot be read stops here, before normalising. Only values that were read can be
  // clamped or replaced by a default.
  if (!s) return error(s.error());
  s->normalize();
  return s->to_value();
}

// A row runs once for each of its tools. Besides "reject", changes may be "see-below", for a
// result that depends on the tool and is worked out in the test.
struct Row {
  std::vector<ToolId> tools;
  std::string given;    // JSON text
  std::string changes;  // JSON object of keys that differ from the defaults; "reject" when unreadable
};

const std::vector<ToolId> kAll(kAllTools.begin(), kAllTools.end());
// The tools fall into two groups by whether they may replace their input. For these three the
// replace mode turns into suffix; the two below keep it.
const std::vector<ToolId> kNoReplace = {ToolId::extract, ToolId::split, ToolId::merge};
const std::vector<ToolId> kMayReplace = {ToolId::ocr, ToolId::compress};

// Two kinds of bad value are told apart. A wrong type, a fraction, a negative number or an unknown
// choice refuses the settings, while a number that merely lies outside its limits is moved to the
// nearest one: parallelFiles 100 becomes 64 and 0 becomes 1. An optimize of 255 is still read and
// lowered to 3, but 300 is already refused by the read. An unknown outputType is the exception
// among the choices and falls back to the default. Slashes and backslashes are taken out of a
// suffix, and if nothing is left the default returns only in suffix mode.
const std::vector<Row> kRows = {
    // Shared run settings.
    {kAll, R"({"parallelFiles":100})", R"({"parallelFiles":64})"},
    {kAll, R"({"parallelFiles":0})", R"({"parallelFiles":1})"},
    {kAll, R"({"maxRetries":11})", R"({"maxRetries":10})"},
    {kAll, R"({"stallTimeoutMin":100000})", R"({"stallTimeoutMin":100000})"},
    {kAll, R"({"stallTimeoutMin":4294967295})", R"({"stallTimeoutMin":4294967295})"},
    {kAll, R"({"parallelFiles":2.5})", "reject"},
    {kAll, R"({"parallelFiles":2.0})", "reject"},
    {kAll, R"({"parallelFiles":-1})", "reject"},
    {kAll, R"({"parallelFiles":"3"})", "reject"},
    {kAll, R"({"parallelFiles":null})", "reject"},
    {kAll, R"({"maxRetries":4294967296})", "reject"},
    {kAll, R"({"maxRetries":true})", "reject"},
    // Shared output settings.
    {kAll, R"({"outputMode":"Folder"})", "reject"},
    {kAll, R"({"outputMode":"folder","outputDir":"/out"})", R"({"outputMode":"folder","outputDir":"/out"})"},
    {kAll, R"({"outputDir":""})", R"({"outputDir":""})"},
    {kAll, R"({"outputDir":null})", "{}"},
    {kAll, R"({"outputDir":5})", "reject"},
    {kAll, R"({"outputDir":"/a\u0000b"})", "reject"},
    {kAll, R"({"suffix":"_a\u0000b"})", "reject"},
    {kAll, R"({"suffix":null})", "reject"},
    {kAll, R"({"conflict":"skip"})", R"({"conflict":"skip"})"},
    {kAll, R"({"conflict":1})", "reject"},
    {kAll, R"({"suffix":"_a/b\\c"})", R"({"suffix":"_abc"})"},
    {kAll, R"({"suffix":"  "})", R"({"suffix":"  "})"},
    {kAll, R"({"outputMode":"folder","suffix":"/"})", R"({"outputMode":"folder","suffix":""})"},
    {kAll, R"({"outputMode":"replace","suffix":""})", "see-below"},
    {{ToolId::ocr}, R"({"suffix":"/"})", R"({})"},
    {{ToolId::compress}, R"({"suffix":"\\"})", R"({})"},
    {kNoReplace, R"({"suffix":"/"})", R"({})"},
    {kNoReplace, R"({"outputMode":"replace"})", R"({})"},
    {kMayReplace, R"({"outputMode":"replace"})", R"({"outputMode":"replace"})"},
    {kMayReplace, R"({"outputMode":"replace","suffix":"/"})", R"({"outputMode":"replace","suffix":""})"},
    // Not an object, or nothing useful: the defaults.
    {kAll, "null", "{}"},
    {kAll, "[1,2]", "{}"},
    {kAll, R"("x")", "{}"},
    {kAll, "7", "{}"},
    {kAll, R"({"unknownKey":{"a":1}})", "{}"},
    // OCR.
    {{ToolId::ocr}, R"({"languages":[]})", "{}"},
    {{ToolId::ocr}, R"({"languages":[""," \t","\u3000"]})", "{}"},
    {{ToolId::ocr}, R"({"languages":[" deu ","","fra"]})", R"({"languages":[" deu ","fra"]})"},
    {{ToolId::ocr}, R"({"languages":["eng",5]})", "reject"},
    {{ToolId::ocr}, R"({"languages":"eng"})", "reject"},
    {{ToolId::ocr}, R"({"outputType":"PDF"})", "{}"},
    {{ToolId::ocr}, R"({"outputType":"pdfa"})", R"({"outputType":"pdfa"})"},
    {{ToolId::ocr}, R"({"outputType":3})", "reject"},
    {{ToolId::ocr}, R"({"optimize":7})", R"({"optimize":3})"},
    {{ToolId::ocr}, R"({"optimize":255})", R"({"optimize":3})"},
    {{ToolId::ocr}, R"({"optimize":300})", "reject"},
    {{ToolId::ocr}, R"({"jobsPerFile":0})", R"({"jobsPerFile":1})"},
    {{ToolId::ocr}, R"({"jobsPerFile":500})", R"({"jobsPerFile":64})"},
    {{ToolId::ocr}, R"({"mode":"Skip"})", "reject"},
    {{ToolId::ocr}, R"({"mode":"force","deskew":true})", R"({"mode":"force","deskew":true})"},
    {{ToolId::ocr}, R"({"sidecar":1})", "reject"},
    {{ToolId::ocr}, R"({"redact":{"style":"codes","matter":"0123456789abcdef","enabled":true}})",
     R"({"redact":{"enabled":true,"style":"tags","matter":"0123456789abcdef","terms":[],"findNames":false,)"
     R"("names":"full","account":"full","card":"full","govId":"full","email":"full","phone":"full","dob":"full",)"
     R"("address":"full"}})"},
    {{ToolId::ocr}, R"({"redact":{"findNames":"yes"}})", "reject"},
    {{ToolId::ocr}, R"({"redact":null})", "reject"},
    // Extract.
    {{ToolId::extract},
     R"({"redact":{"style":"codes","matter":"m1","terms":[" Anna "," x ","\u00E9","  ","\u00E9\u00E9","Bo ","Anna"]}})",
     R"({"redact":{"enabled":false,"style":"codes","matter":"m1","terms":["Anna","\u00E9\u00E9","Bo","Anna"],)"
     R"("findNames":false,"names":"full","account":"full","card":"full","govId":"full","email":"full",)"
     R"("phone":"full","dob":"full","address":"full"}})"},
    {{ToolId::extract}, R"({"pageSeparator":"page"})", "reject"},
    {{ToolId::extract}, R"({"lineEndings":"CRLF"})", "reject"},
    {{ToolId::extract}, R"({"layout":"layout","lineEndings":"crlf","pageSeparator":"none","dehyphenate":true})",
     R"({"layout":"layout","lineEndings":"crlf","pageSeparator":"none","dehyphenate":true})"},
    // Compress.
    {{ToolId::compress}, R"({"targetDpi":20,"jpegQuality":0})", R"({"targetDpi":36,"jpegQuality":10})"},
    {{ToolId::compress}, R"({"targetDpi":1200,"jpegQuality":100})", R"({"targetDpi":600,"jpegQuality":95})"},
    {{ToolId::compress}, R"({"targetDpi":-5})", "reject"},
    {{ToolId::compress}, R"({"preset":"custom","targetDpi":300,"jpegQuality":60})",
     R"({"preset":"custom","targetDpi":300,"jpegQuality":60})"},
    {{ToolId::compress}, R"({"pngquant":false})", R"({"reduceColours":false})"},
    {{ToolId::compress}, R"({"pngquant":false,"reduceColours":true})", "reject"},
    {{ToolId::compress}, R"({"pngquant":"no"})", "reject"},
    // Split.
    {{ToolId::split}, R"({"every":0})", R"({"every":1})"},
    {{ToolId::split}, R"({"every":250000})", R"({"every":100000})"},
    {{ToolId::split}, R"({"every":-1})", "reject"},
    {{ToolId::split}, R"({"template":"   "})", "{}"},
    {{ToolId::split}, R"({"template":" {name} - {n} "})", R"({"template":" {name} - {n} "})"},
    {{ToolId::split}, R"({"mode":"ranges","ranges":"5-3, x"})", R"({"mode":"ranges","ranges":"5-3, x"})"},
    {{ToolId::split}, R"({"mode":"pages","every":7})", R"({"mode":"pages","every":7})"},
    // Merge.
    {{ToolId::merge}, R"({"grouping":"per_folder","order":"modified","title":"output_name"})",
     R"({"grouping":"per_folder","order":"modified","title":"output_name"})"},
    {{ToolId::merge}, R"({"grouping":"per-folder"})", "reject"},
    {{ToolId::merge}, R"({"grouping":"perFolder"})", "reject"},
    {{ToolId::merge}, R"({"bookmarks":null})", "reject"},
};

// Compares the whole record and not just the keys a row names, so a value that changes another
// setting by accident fails as well.
TEST(ToolSettings, StoredValueToNormalisedValue) {
  for (const auto& row : kRows) {
    for (ToolId tool : row.tools) {
      const std::string where = std::string(name_of(tool)) + " " + row.given;
      auto got = stored(tool, json::parse(row.given));
      if (row.changes == "reject") {
        EXPECT_FALSE(got.ok()) << where;
        continue;
      }
      ASSERT_TRUE(got.ok()) << where << ": " << got.error();
      // Starts from the defaults of the same tool and processor count; the row's changes are then
      // laid on top. An empty object thus says that the given value left no trace.
      json expected = ToolSettings::defaults(tool, kCpus).to_value();
      if (row.changes == "see-below") {
        // replace -> suffix first, then the empty suffix takes the default.
        const auto rule = output_rule(tool);
        // The mode is settled first because the suffix depends on it. OCR and compress stay in
        // replace mode and keep the empty suffix, while the other tools move to suffix mode and
        // take their default.
        expected["outputMode"] = rule.may_replace ? "replace" : "suffix";
        expected["suffix"] = rule.may_replace ? "" : std::string(rule.default_suffix);
      } else {
        overlay_json_object(json::parse(row.changes), expected);
      }
      EXPECT_EQ(*got, expected) << where;
    }
  }
}

TEST(ToolSettings, ReadErrorsDescribeTheValue) {
  auto r = ToolSettings::over_defaults(ToolId::split, json::parse(R"({"outputMode":"Folder"})"), kCpus);
  ASSERT_FALSE(r.ok());
  // The message quotes the value as it was given and lists the accepted names, which match only in
  // lower case.
  EXPECT_EQ(r.error(), "unknown variant `Folder`, expected one of `suffix`, `folder`, `replace`");
  r = ToolSettings::over_defaults(ToolId::split, json::parse(R"({"every":2.5})"), kCpus);
  EXPECT_EQ(r.error(), "invalid type: floating point `2.5`, expected u32");
  r = ToolSettings::over_defaults(ToolId::compress, json::parse(R"({"pngquant":true,"reduceColours":true})"), kCpus);
  // The old key pngquant is read as reduceColours, so giving both counts as giving the same field
  // twice, even when the values agree.
  EXPECT_EQ(r.error(), "duplicate field `reduceColours`");
  // The tool's own keys are read before the shared ones.
  r = ToolSettings::over_defaults(ToolId::ocr, json::parse(R"({"parallelFiles":-1,"mode":"x"})"), kCpus);
  // Both keys are bad, so the value named in the message shows which one was read first.
  EXPECT_NE(r.error().find("`x`"), std::string::npos) << r.error();
  // Values built in code (signed integers) read like parsed ones.
  EXPECT_TRUE(ToolSettings::over_defaults(ToolId::merge, json{{"parallelFiles", 3}}, kCpus).ok());
}

// For each count from 1 up in this table, the parallel files are the square root rounded to the
// nearest whole number, and the jobs per file are the processors divided by that, rounded down.
// With 8, 2.83 becomes 3 and 8 / 3 becomes 2. The step between 4 and 5 files lies between 20
// (4.47) and 21 (4.58). A count of 0 gives the same values as 4.
TEST(ToolSettings, DefaultsFollowTheProcessorCount) {
  struct Cpu {
    unsigned n;
    std::uint32_t parallel, jobs;
  };
  for (const auto& c : std::vector<Cpu>{{1, 1, 1},   {2, 1, 2},   {3, 2, 1},   {4, 2, 2},  {6, 2, 3},
                                        {8, 3, 2},   {10, 3, 3},  {12, 3, 4},  {15, 4, 3}, {16, 4, 4},
                                        {20, 4, 5},  {21, 5, 4},  {64, 8, 8},  {0, 2, 2}}) {
    auto s = ToolSettings::defaults(ToolId::ocr, c.n);
    EXPECT_EQ(s.run.parallelFiles, c.parallel) << c.n;
    EXPECT_EQ(s.get<OcrSettings>().jobsPerFile, c.jobs) << c.n;
  }
  // Without a count the real machine is asked, so the expected value has to be computed here
  // instead of written down.
  const auto live = ToolSettings::defaults(ToolId::merge);
  EXPECT_EQ(live.run.parallelFiles, default_parallel_files(online_cpu_count()));
}

// Fixes key order as well as values: a tool's own keys come first, then the output keys, then the
// run keys. A new or moved key needs a change in these texts.
TEST(ToolSettings, TextFormsOfTheDefaults) {
  const std::string redact =
      R"("redact":{"enabled":false,"style":"tags","matter":"","terms":[],"findNames":false,"names":"full",)"
      R"("account":"full","card":"full","govId":"full","email":"full","phone":"full","dob":"full","address":"full"})";
  // Begins after the suffix, because that is the last key whose default differs between tools. The
  // 3 follows from the 8 processors.
  const std::string shared_tail = R"(,"outputDir":null,"conflict":"rename","parallelFiles":3,"maxRetries":1,)"
                                  R"("stallTimeoutMin":15})";
  const std::vector<std::pair<ToolId, std::string>> golden = {
      {ToolId::merge, R"({"grouping":"single","leafFolders":false,"order":"name","bookmarks":true,)"
                      R"("keepOutlines":true,"blankAfterOdd":false,"title":"first_file","outputMode":"suffix",)"
                      R"("suffix":"","outputDir":null,"conflict":"rename","parallelFiles":3,"maxRetries":1,)"
                      R"("stallTimeoutMin":15})"},
      {ToolId::ocr, R"({"languages":["eng"],"mode":"skip","outputType":"auto","optimize":1,"deskew":false,)"
                    R"("rotatePages":false,"sidecar":false,"invalidateSignatures":false,"jobsPerFile":2,)" +
                        redact + R"(,"outputMode":"suffix","suffix":"_ocr")" + shared_tail},
      {ToolId::extract, R"({"layout":"plain","pageSeparator":"formfeed","lineEndings":"lf","dehyphenate":false,)" +
                            redact + R"(,"outputMode":"suffix","suffix":"")" + shared_tail},
      {ToolId::compress, R"({"preset":"balanced","targetDpi":150,"jpegQuality":75,"reduceColours":true,)"
                         R"("removeMetadata":false,"removeThumbnails":true,"invalidateSignatures":false,)"
                         R"("outputMode":"suffix","suffix":"_compressed")" +
                             shared_tail},
      {ToolId::split, R"({"mode":"every","every":1,"ranges":"","template":"{name}_{n}","folderPerFile":false,)"
                      R"("outputMode":"suffix","suffix":"")" +
                          shared_tail},
  };
  for (const auto& [tool, text] : golden) {
    const auto s = ToolSettings::defaults(tool, kCpus);
    // Checks the ordered text form byte for byte; the value form is only checked for reading back
    // to an equal record, since its key order does not matter.
    EXPECT_EQ(dump_compact(s.to_text_form()), text) << name_of(tool);
    // Both forms read back to the same record.
    auto from_text = ToolSettings::from_value(tool, json::parse(text));
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    EXPECT_EQ(*from_text, s);
    EXPECT_EQ(*ToolSettings::from_value(tool, s.to_value()), s);
  }
  const json compress = ToolSettings::defaults(ToolId::compress, kCpus).to_value();
  EXPECT_EQ(compress.at("reduceColours"), true);
  // The old key is accepted when reading but must not be written, as a text with both keys would
  // be refused on the next read.
  EXPECT_FALSE(compress.contains("pngquant"));
  // 12 processors give 3 parallel files, and 12 / 3 makes 4 jobs per file.
  EXPECT_NE(dump_compact(ToolSettings::defaults(ToolId::ocr, 12).to_text_form()).find(R"("jobsPerFile":4,)"),
            std::string::npos);
}

TEST(RedactSettings, ReaderForms) {
  // An empty object is valid, and each field takes its default.
  auto empty = RedactSettings::from_value(json::object());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, RedactSettings{});

  // A choice may also be an object whose single key is the name, with null or an empty object as
  // its value. The unknown key x is passed over.
  auto unit = RedactSettings::from_value(json::parse(R"({"style":{"codes":null},"email":{"partial":{}},"x":1})"));
  ASSERT_TRUE(unit.ok()) << unit.error();
  EXPECT_EQ(unit->style, RedactStyle::codes);
  EXPECT_EQ(unit->email, RedactLevel::partial);

  // An array is read by position: enabled, style, matter, terms and so on. It may stop early, and
  // the fields it does not reach keep their defaults, as address does here.
  auto arr = RedactSettings::from_value(json::parse(R"([true,"codes","m",["ab"]])"));
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_TRUE(arr->enabled);
  EXPECT_EQ(arr->terms, std::vector<std::string>{"ab"});
  EXPECT_EQ(arr->address, RedactLevel::full);

  // Among the refused forms, a choice written as an object fails if it carries a value such as 1
  // or has two keys. The last array has 14 elements, one more than the record has fields.
  for (const char* bad : {R"({"email":2})", R"({"style":"Codes"})", R"({"style":"labels"})",
                          R"({"style":{"codes":1}})", R"({"style":{"codes":null,"tags":null}})",
                          R"({"terms":["a",1]})", R"({"matter":null})", "5", "null",
                          R"([false,"tags","",[],false,"full","full","full","full","full","full","full","full","full"])"})
    EXPECT_FALSE(RedactSettings::from_value(json::parse(bad)).ok()) << bad;
}

TEST(RedactSettings, NormalizeTerms) {
  // Terms are trimmed first, and those with fewer than two characters are then dropped. Length is
  // counted in characters, not bytes: a single é takes two bytes and still goes, while two emoji
  // stay. The order is kept, and so are the repeats here: b, zz, aa, zz loses only the b.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{" a ", "   ", "ab ", "\u00E9"}, {"ab"}},
      {{"\u00E9\u00E9"}, {"\u00E9\u00E9"}},
      {{"\u3000Anna\u00A0", "\u001CAnna"}, {"Anna", "\u001CAnna"}},  // U+001C is not white space
      {{"b", "zz", "aa", "zz"}, {"zz", "aa", "zz"}},
      {{}, {}},
      {{"\U0001F600\U0001F600"}, {"\U0001F600\U0001F600"}},
  };
  for (const auto& [in, out] : cases) {
    RedactSettings r;
    r.terms = in;
    r.normalize_terms();
    EXPECT_EQ(r.terms, out);
  }
}

}  // namespace
}  // namespace keslo
