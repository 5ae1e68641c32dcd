/*
 * Checks how a named call finds its body and gets one answer, and how arguments are read. A Call
 * pairs a command with a Recorder; the dispatcher runs the body inline or on a task, and the
 * responder passes the outcome to the Recorder, where the test waits for it. The Args test leaves
 * the dispatcher out and reads values directly.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace keslo {
namespace {

// Records the one answer of a call; waits for it when the body answers from a task.
class Recorder : public shell::Responder::Channel {
 public:
  void resolve(Json value) override { set(Answer{true, std::move(value), {}}); }
  void reject(std::string sentence) override { set(Answer{false, nullptr, std::move(sentence)}); }
  struct Answer {
    bool ok;
    Json value;
    std::string sentence;
  };
  // Returns as soon as an answer is there, even one given before the wait began, because the
  // predicate looks at the count. The ten second limit keeps a lost answer from blocking the run.
  Answer wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_ > 0; });
    return answer_;
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  // A later answer would overwrite the first, so the count is what reveals a second one.
  void set(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
    ++answers_;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  Answer answer_;
  int answers_ = 0;
};

// Keeps its own hold on the recorder so the answer can be read after the dispatcher is done. The
// recorder is declared first because the responder is built from it.
struct Call {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  shell::CommandCall call;
  Call(std::string name, Json args) : call{std::move(name), std::move(args), shell::Responder(recorder)} {}
};

TEST(Dispatcher, MatchesWholeNamesExactly) {
  Dispatcher d;
  d.add_inline("get_snapshot", [](const Args&) -> Result<Json> { return Json("snap"); });
  // Near misses: a trailing space, another case, one letter short, one letter long and an empty
  // name.
  for (const char* name : {"get_snapshot ", "Get_snapshot", "get_snapsho", "get_snapshotx", ""}) {
    Call c(name, Json::object());
    EXPECT_FALSE(d.handle(c.call)) << name;
  }
  Call hit("get_snapshot", Json::object());
  EXPECT_TRUE(d.handle(hit.call));
  EXPECT_EQ(hit.recorder->wait().value, "snap");
}

TEST(Dispatcher, PassesSentencesUnchangedAndAnswersNullForNothing) {
  Dispatcher d;
  d.add_inline("fails", [](const Args&) -> Result<Json> { return error("Unknown tool: OCR"); });
  d.add_inline("nothing", [](const Args&) -> Result<Json> { return Json(); });
  // Reading an absent key with at throws. The exception must not leave handle but become a refusal
  // that names the command.
  d.add_inline("throws", [](const Args& a) -> Result<Json> { return a.json().at("missing"); });
  Call fails("fails", Json::object()), nothing("nothing", Json::object()), throws("throws", Json::object());
  d.handle(fails.call);
  d.handle(nothing.call);
  d.handle(throws.call);
  EXPECT_EQ(fails.recorder->wait().sentence, "Unknown tool: OCR");
  EXPECT_TRUE(nothing.recorder->wait().ok);
  EXPECT_TRUE(nothing.recorder->wait().value.is_null());
  auto thrown = throws.recorder->wait();
  EXPECT_FALSE(thrown.ok);
  EXPECT_NE(thrown.sentence.find("throws"), std::string::npos);
}

TEST(Dispatcher, AsyncBodyAnswersFromItsTaskOffTheCallersThread) {
  Dispatcher d;
  // Taken on the test's thread and captured by value, so the body can compare it with the thread
  // it runs on and refuse if they are the same.
  auto caller = std::this_thread::get_id();
  d.add_async("later", [caller](const Args& a) -> Result<Json> {
    if (std::this_thread::get_id() == caller) return error("ran inline");
    return a.json()["x"];
  });
  Call c("later", Json{{"x", 7}});
  EXPECT_TRUE(d.handle(c.call));
  auto answer = c.recorder->wait();
  EXPECT_TRUE(answer.ok) << answer.sentence;
  EXPECT_EQ(answer.value, 7);
}

TEST(Dispatcher, CallIsAnsweredExactlyOnceAndNeverLeftHanging) {
  auto recorder = std::make_shared<Recorder>();
  {
    shell::Responder r(recorder);
    shell::Responder copy = r;
    r.resolve(1);
    // The copy shares the answered state with the original, so this late refusal is dropped and
    // the count stays at 1.
    copy.reject("late");
  }
  EXPECT_EQ(recorder->answers(), 1);
  EXPECT_TRUE(recorder->wait().ok);

  auto dropped = std::make_shared<Recorder>();
  { shell::Responder r(dropped); }
  // The responder went out of scope unanswered, and its end rejected the call, so a page would not
  // wait forever.
  EXPECT_EQ(dropped->answers(), 1);
  EXPECT_FALSE(dropped->wait().ok);
}

TEST(Args, ReadsByKeyWithSentencesNamingArgumentAndCommand) {
  Args a("cancel_jobs", Json{{"ids", {1, 2, 2}},
                             {"neg", {1, -1}},
                             {"frac", 1.5},
                             {"whole", 3.0},
                             {"idText", "1"},
                             {"tool", "ocr"},
                             {"nullTool", nullptr},
                             {"flag", true}});
  // Repeated ids are kept: the list {1, 2, 2} comes back with three entries.
  EXPECT_EQ(*a.job_ids("ids"), (std::vector<std::uint64_t>{1, 2, 2}));
  // A number written as 3.0 is accepted because it has no fraction; 1.5 is refused below.
  EXPECT_EQ(*a.job_id("whole"), 3u);
  EXPECT_EQ(*a.text("tool"), "ocr");
  // Null and an absent key both read as a successful empty value, unlike a value of the wrong
  // type.
  EXPECT_FALSE(a.text_or_null("nullTool")->has_value());
  EXPECT_FALSE(a.text_or_null("absent")->has_value());
  EXPECT_FALSE(a.job_id_or_null("absent")->has_value());
  EXPECT_TRUE(*a.boolean("flag"));

  // The readers return different result types, so each lambda reduces its own to a bool. Having no
  // captures, the lambdas convert to a plain function pointer.
  struct Bad {
    Result<bool> (*read)(const Args&);
    const char* key;
  };
  const Bad bad[] = {
      {[](const Args& x) { return Result<bool>(x.job_ids("neg") ? true : false); }, "neg"},
      {[](const Args& x) { return Result<bool>(x.job_id("frac") ? true : false); }, "frac"},
      {[](const Args& x) { return Result<bool>(x.job_ids("tool") ? true : false); }, "tool"},
      {[](const Args& x) { return Result<bool>(x.job_id("idText") ? true : false); }, "idText"},
      {[](const Args& x) { return Result<bool>(x.text("missing") ? true : false); }, "missing"},
      {[](const Args& x) { return Result<bool>(x.text_or_null("flag") ? true : false); }, "flag"},
      {[](const Args& x) { return Result<bool>(x.texts("ids") ? true : false); }, "ids"},
  };
  // The outer result always holds a value here; the bool inside it says whether the read worked.
  for (const Bad& b : bad) EXPECT_FALSE(*b.read(a)) << b.key;

  auto missing = a.job_ids("absent");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("`absent`"), std::string::npos);
  EXPECT_NE(missing.error().find("cancel_jobs"), std::string::npos);
}

}  // namespace
}  // namespace keslo
