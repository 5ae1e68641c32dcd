// Redaction logs as the worker returns them: which read and which make the log unreadable, and
// which jobs of a snapshot give their log, in which order.
#include "redact/file_log.h"

#include <gtest/gtest.h>

namespace keslo {
namespace {

using nlohmann::json;

// Writes one log as an object and as a positional array, and mixes both forms among its items, so
// both ways of reading are held to the same result.
TEST(FileLogReader, ObjectAndArrayFormsReadTheSameLog) {
  // The numbers sit at their limits: 4294967295 is the largest 32-bit page count and
  // 18446744073709551615 the largest 64-bit item count. The unknown keys must be skipped without
  // an error.
  const json object = {
      {"name", "a [NAME].pdf"},
      {"pageCount", 4294967295u},
      {"items",
       {{{"tag", "IBAN"}, {"kind", "account"}, {"count", 2}, {"pages", {3, 1, 3}}, {"how", {{"mask", 2}}},
         {"distinct", 1}, {"unknown", "ignored"}},
        json::array({"NAME", "names", 18446744073709551615u, json::array(), json::object(), 0})}},
      {"levels", {{"account", "partial"}, {"names", "full"}}},
      {"terms", 3},
      {"findNames", true},
      {"style", "codes"},
      {"unreadPages", 0},
      {"extra", {1, 2}},
  };
  // Position replaces the key here: name, pageCount, items, levels, terms, findNames, style,
  // unreadPages. Swapping two entries would put a value into the wrong field.
  const json array = {"a [NAME].pdf", 4294967295u, object["items"], object["levels"], 3, true, "codes", 0};
  auto from_object = FileLog::from_value(object);
  auto from_array = FileLog::from_value(array);
  ASSERT_TRUE(from_object) << from_object.error();
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_object, *from_array);

  const FileLog& log = *from_object;
  EXPECT_EQ(log.pageCount, 4294967295u);
  ASSERT_EQ(log.items.size(), 2u);
  // Pages come back as sent, 3, 1, 3, neither sorted nor stripped of duplicates.
  EXPECT_EQ(log.items[0], (Item{"IBAN", "account", 2, {3, 1, 3}, {{"mask", 2}}, 1}));
  EXPECT_EQ(log.items[1].count, 18446744073709551615u);
  EXPECT_EQ(log.unreadPages, 0u);

  // Missing keys and short arrays take the defaults.
  for (const json& empty : {json::object(), json::array(), json::array({"x.pdf"})}) {
    // Absent is not an error: pageCount and style become nullopt, while terms becomes 0.
    auto read = FileLog::from_value(empty);
    ASSERT_TRUE(read) << empty.dump() << ": " << read.error();
    EXPECT_EQ(read->pageCount, std::nullopt);
    EXPECT_TRUE(read->items.empty());
    EXPECT_EQ(read->style, std::nullopt);
    EXPECT_EQ(read->terms, 0u);
  }
}

TEST(FileLogReader, AnyWrongValueMakesTheWholeLogUnreadable) {
  // Starts from a readable log and sets one key, so a rejected case can be blamed on that value
  // alone.
  auto with = [](const char* key, json value) {
    json log = {{"name", "a.pdf"}, {"items", {{{"tag", "IBAN"}, {"kind", "account"}, {"count", 1}}}}};
    log[key] = std::move(value);
    return log;
  };
  auto with_item = [](const char* key, json value) {
    json item = {{"tag", "IBAN"}, {"kind", "account"}, {"count", 1}};
    item[key] = std::move(value);
    return json{{"name", "a.pdf"}, {"items", {item}}};
  };
  // Null is accepted for pageCount, style and unreadPages but refused for the other log keys,
  // although leaving those out is fine. A log array may hold 8 values and an item array 6; one
  // more fails. Numbers are judged by JSON type too: 2.0 parses as a float and is refused as a
  // count.
  struct Case {
    const char* what;
    json log;
    bool readable;
  } cases[] = {
      {"null page count", with("pageCount", nullptr), true},
      {"null style", with("style", nullptr), true},
      {"null unread pages", with("unreadPages", nullptr), true},
      {"array of 8", json::array({"a", 1, json::array(), json::object(), 0, false, nullptr, nullptr}), true},
      {"item array of 6", {{"items", {json::array({"T", "k", 1, {1}, {{"tag", 1}}, 1})}}}, true},
      {"array of 9", json::array({"a", 1, json::array(), json::object(), 0, false, nullptr, nullptr, 0}), false},
      {"item array of 7", {{"items", {json::array({"T", "k", 1, {1}, {{"tag", 1}}, 1, 0})}}}, false},
      {"a string", "a.pdf", false},
      {"null name", with("name", nullptr), false},
      {"null items", with("items", nullptr), false},
      {"null levels", with("levels", nullptr), false},
      {"null terms", with("terms", nullptr), false},
      {"null findNames", with("findNames", nullptr), false},
      {"null count", with_item("count", nullptr), false},
      {"count as a string", with_item("count", "1"), false},
      {"negative count", with_item("count", -1), false},
      {"fractional count", with_item("count", 2.5), false},
      {"count written 2.0", with_item("count", json::parse("2.0")), false},
      {"page count above u32", with("pageCount", 4294967296u), false},
      {"page number above u32", with_item("pages", {1, 4294967296u}), false},
      {"negative page number", with_item("pages", {-1}), false},
      {"pages not a list", with_item("pages", 3), false},
      {"tag not text", with_item("tag", 5), false},
      {"kind not text", with_item("kind", json::array()), false},
      {"how count as a string", with_item("how", {{"mask", "2"}}), false},
      {"how count negative", with_item("how", {{"mask", -2}}), false},
      {"how a list", with_item("how", {1, 2}), false},
      {"levels value not text", with("levels", {{"email", 2}}), false},
      {"terms fractional", with("terms", 1.5), false},
      {"findNames as 1", with("findNames", 1), false},
      {"style not text", with("style", 1), false},
      {"unread pages negative", with("unreadPages", -3), false},
      {"an item not a record", with("items", {"IBAN"}), false},
  };
  for (const auto& c : cases) {
    auto read = FileLog::from_value(c.log);
    EXPECT_EQ(read.ok(), c.readable) << c.what << ": " << c.log.dump() << (read ? "" : " -> " + read.error());
  }
}

TEST(RedactionLogWalk, TakesDoneJobsWithReadableLogsInQueueOrder) {
  auto job = [](json id, const char* status, json extra) {
    return json{{"id", std::move(id)}, {"status", status}, {"extra", std::move(extra)}};
  };
  // A name alone makes a readable log, since the other keys have defaults.
  auto log = [](const char* name) { return json{{"redactionLog", {{"name", name}}}, {"redactedCount", 1}}; };
  // Ids are out of numeric order, so queue order and id order can be told apart. Job 7 has an
  // unreadable log, which must be passed over without ending the walk, or twelve would be lost.
  const json snapshot = {
      {"state", "idle"},
      {"jobs",
       {job(5, "done", log("five")), job(2, "done", log("two")), job(9, "failed", log("failed")),
        job(3, "done", {{"redactedCount", 0}}), job(4, "done", "not an object"), job(6, "done", nullptr),
        job(7, "done", {{"redactionLog", {{"items", {{{"count", "3"}}}}}}}), job(8, "queued", log("queued")),
        job(-1, "done", log("negative id")), job("10", "done", log("text id")), job(11, "Done", log("case")),
        job(12, "done", log("twelve"))}},
  };
  auto names = [](const json& snap, std::vector<std::uint64_t> ids) {
    std::vector<std::string> out;
    RedactionLogWalk walk(snap, std::move(ids));
    while (auto got = next_redaction_log(walk)) out.push_back(got->name);
    return out;
  };
  // The requested ids select but do not order: 12 is asked for first and comes last. Id 999
  // matches no job, the text id "10" does not match the number 10, and the status "Done" does not
  // count as done.
  EXPECT_EQ(names(snapshot, {12, 999, 2, 9, 3, 4, 6, 7, 8, 5, 10, 11}),
            (std::vector<std::string>{"five", "two", "twelve"}));
  // No ids means no filter, so the jobs with id -1 and "10" give their logs too.
  EXPECT_EQ(names(snapshot, {}), (std::vector<std::string>{"five", "two", "negative id", "text id", "twelve"}));
  // A list whose ids all lack a usable log gives nothing; it does not fall back to the whole
  // queue.
  EXPECT_TRUE(names(snapshot, {9, 3, 4, 6, 7, 8}).empty());
  // A snapshot without jobs, with jobs that are not a list, or that is no object gives an empty
  // walk.
  EXPECT_TRUE(names({{"state", "idle"}}, {}).empty());
  EXPECT_TRUE(names({{"jobs", "none"}}, {}).empty());
  EXPECT_TRUE(names(json::array(), {}).empty());
}

}  // namespace
}  // namespace keslo
