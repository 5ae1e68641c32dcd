/*
 * Keeps calls in memory instead of acting on them: what application code reports goes into vectors
 * and counters, which a test reads back as copies. run() stores the hooks, runs setup and returns
 * at once, so a test reaches the other hooks through hooks(). Answers queued with answer_dialogs()
 * are used up in order by the open, save and confirm dialogs, so they have to be queued before the
 * code under test asks.
 */
#pragma once
// A shell for tests of application code: no window and no loop. It records what the code
// asks of the shell (events, attention, exits, opener calls) and answers dialogs with
// scripted answers. Tests call the hooks themselves; everything runs on the calling thread.

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/shell.h"

namespace keslo::shell {

class FakeShell : public Shell {
 public:
  // With the default empty paths the folder getters return errors, which lets a test take the
  // code's failure paths.
  explicit FakeShell(std::filesystem::path data_dir = {}, std::filesystem::path resource_dir = {})
      : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {
    context_.product_name = "Keslo PDF Tools";
    context_.identifier = "com.quernwald.rirudeve";
  }

  struct Event {
    std::string name;
    Json payload;
  };

  const Context& context() const override { return context_; }
  int run(Hooks hooks) override {
    hooks_ = std::move(hooks);
    if (hooks_.setup) hooks_.setup();
    return 0;
  }
  void emit(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
  }
  void request_attention(Attention) override {
    std::lock_guard lock(mutex_);
    ++attention_requests_;
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  // The exception leaves the caller as a real restart would, without returning; a test catches
  // Restarted to see that it happened.
  [[noreturn]] void restart() override { throw Restarted{}; }
  void exit_and_relaunch() override {
    std::lock_guard lock(mutex_);
    ++relaunches_;
  }
  Status open_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
    return {};
  }
  Status reveal_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(path);
    return {};
  }
  // The callback runs before this returns. next_answer() has released the mutex by then, so the
  // callback may call the shell again without a deadlock.
  void open_dialog(const Json&, std::function<void(Json)> done) override { done(next_answer()); }
  void save_dialog(const Json&, std::function<void(Json)> done) override { done(next_answer()); }
  void confirm_dialog(const Json&, std::function<void(bool)> done) override {
    // Just a JSON true confirms; the null of an empty queue counts as a refusal.
    done(next_answer() == Json(true));
  }
  // Takes nothing from the answer queue, so a message box does not shift the answers meant for
  // later dialogs.
  void message_dialog(const Json&, std::function<void()> done) override { done(); }

  Result<std::filesystem::path> app_data_dir() const override {
    if (data_dir_.empty()) return error("no data folder");
    return data_dir_;
  }
  Result<std::filesystem::path> app_local_data_dir() const override { return app_data_dir(); }
  Result<std::filesystem::path> resource_dir() const override {
    if (resource_dir_.empty()) return error("no resource folder");
    return resource_dir_;
  }
  std::filesystem::path executable() const override { return {}; }

  // Thrown by restart(), which must not return.
  struct Restarted {};

  const Hooks& hooks() const { return hooks_; }
  void answer_dialogs(std::vector<Json> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  int relaunches() const {
    std::lock_guard lock(mutex_);
    return relaunches_;
  }
  int attention_requests() const {
    std::lock_guard lock(mutex_);
    return attention_requests_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

 private:
  // An empty queue gives null, which the open and save callbacks receive as a cancelled dialog.
  Json next_answer() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return nullptr;
    Json a = answers_.front();
    answers_.pop_front();
    return a;
  }

  Context context_;
  Hooks hooks_;
  std::filesystem::path data_dir_, resource_dir_;
  // Guards everything recorded below; a leaf lock.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<int> exit_codes_;
  int attention_requests_ = 0;
  int relaunches_ = 0;
  std::vector<std::string> opened_, revealed_;
  std::deque<Json> answers_;
};

}  // namespace keslo::shell
