/*
 * Runs the app's commands inside a test process without a window. Harness builds one engine per
 * tool around a common budget and wake lock, puts the engines and other states into the shell's
 * state, and registers the commands on the app's dispatcher. A call then travels through the
 * dispatcher to an engine, and its answer comes back through a promise that the calling test waits
 * on. Queue files live in a temp folder owned by the harness, so two harnesses don't share jobs.
 */
#pragma once
// A shell that records what the app asks of it, real engines for the five tools, and a way to
// call a command and wait for its one answer.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "lib/app.h"
#include "lib/engines.h"
#include "platform/shell/shell.h"
#include "platform/tests/temp_dir.h"
#include "runtime/app_runtime.h"
#include "shared/keep_awake.h"
#include "shared/work_budget.h"
#include "tools/tools.h"
#include "updater/pending_update.h"

namespace keslo::testing {

namespace fs = std::filesystem;
using shell::Json;

// Thrown by restart, which is declared not to return and so needs another way to hand control back
// to a test.
struct Restarted {};

// For calls whose answer a test does not read.
struct NullChannel final : shell::Responder::Channel {
  void resolve(Json) override {}
  void reject(std::string) override {}
};

// Dialogs answer within the call with null or false, so nothing waits for a user, and the app
// folder lookups fail.
class RecordingShell final : public shell::Shell {
 public:
  const shell::Context& context() const override { return context_; }
  int run(shell::Hooks) override { return 0; }
  void emit(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(payload));
  }
  void request_attention(shell::Attention) override {}
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exits.push_back(code);
  }
  [[noreturn]] void restart() override { throw Restarted{}; }
  void exit_and_relaunch() override {
    std::lock_guard lock(mutex);
    ++relaunches;
  }
  Status open_path(const std::string& path) override {
    opened.push_back(path);
    return open_result;
  }
  Status reveal_path(const std::string& path) override {
    revealed.push_back(path);
    return {};
  }
  void open_dialog(const Json&, std::function<void(Json)> done) override { done(nullptr); }
  void save_dialog(const Json&, std::function<void(Json)> done) override { done(nullptr); }
  void confirm_dialog(const Json&, std::function<void(bool)> done) override { done(false); }
  void message_dialog(const Json&, std::function<void()> done) override { done(); }
  Result<fs::path> app_data_dir() const override { return error("none"); }
  Result<fs::path> app_local_data_dir() const override { return error("none"); }
  Result<fs::path> resource_dir() const override { return error("none"); }
  fs::path executable() const override { return {}; }

  std::mutex mutex;  // guards events, exits and relaunches
  std::vector<std::pair<std::string, Json>> events;
  std::vector<int> exits;
  int relaunches = 0;
  // Filled without the mutex, so read them after the call that fills them has been answered.
  std::vector<std::string> opened, revealed;
  Status open_result;

 private:
  shell::Context context_;
};

class SilentSink final : public EventSink {
 public:
  void emit(const std::string&, JsonText) override {}
  void after_finished() override {}
};

inline fs::path bin_dir() {
  const char* dir = std::getenv("KESLO_BIN_DIR");
  // Without the variable the path is empty, and the runtime is then looked for in resources under
  // the current directory.
  return dir ? fs::path(dir) : fs::path();
}

inline RuntimeStatus shipped_runtime() { return locate_shipped_runtime(bin_dir() / "resources"); }

struct Harness {
  // By default the engines have no runtime and their tasks aren't started, so queued jobs stay
  // where a test puts them.
  explicit Harness(RuntimeStatus runtime = error("The OCR engine isn't installed yet."), bool tasks = false)
      : app(shell) {
    shared.budget = std::make_shared<WorkBudget>(4);
    shared.wake_lock = std::make_shared<WakeLock>(KeepAwakeCommand{});
    auto engines = std::make_shared<Engines>();
    engines->shared = shared;
    for (ToolId tool : kAllTools) {
      EngineParts parts;
      parts.hooks = make_tool_hooks(tool);
      parts.shared = shared;
      parts.sink = std::make_unique<SilentSink>();
      parts.runtime = runtime;
      // One queue file per tool, named after it, keeps the engines from reading each other's jobs.
      parts.queue_path = dir.path() / (std::string(name_of(tool)) + ".json");
      auto engine = Engine::create(std::move(parts));
      if (tasks) start_engine_tasks(engine);
      engines->in_order.emplace_back(tool, engine);
      owned.push_back(engine);
    }
    // The local variable hides the member of the same name, hence this.
    this->engines = engines;
    shell.state().manage(engines);
    shell.state().manage(std::make_shared<AppRuntime>(runtime));
    shell.state().manage(std::make_shared<Shared>(shared));
    shell.state().manage(std::make_shared<PendingUpdate>());
    register_commands(app.dispatcher(), app);
  }
  ~Harness() {
    // Ends the engines' tasks while the shell, the shared parts and the temp folder still exist.
    for (auto& e : owned) e->end_tasks();
  }

  struct Answer {
    bool ok = false;
    Json value;
    std::string err;
  };

  // Turns a call into a blocking one. The responder shares ownership of the channel, so an answer
  // that arrives after the 60 second limit still has a promise to land in. An unknown name and a
  // timeout come back as failed answers with texts of their own.
  Answer call(const std::string& name, Json args = Json::object()) {
    struct Channel final : shell::Responder::Channel {
      std::promise<Answer> promise;
      void resolve(Json v) override { promise.set_value({true, std::move(v), {}}); }
      void reject(std::string s) override { promise.set_value({false, nullptr, std::move(s)}); }
    };
    auto channel = std::make_shared<Channel>();
    auto future = channel->promise.get_future();
    shell::CommandCall call{name, std::move(args), shell::Responder(channel)};
    if (!app.dispatcher().handle(call)) return {false, nullptr, "not handled"};
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, nullptr, "no answer"};
    return future.get();
  }

  // Indexes by the enum's value, so kAllTools must list the tools in the order of those values,
  // starting at 0.
  std::shared_ptr<Engine> engine(ToolId tool) { return owned[static_cast<std::size_t>(tool)]; }

  std::vector<nlohmann::json> snapshots() {
    std::vector<nlohmann::json> all;
    for (auto& e : owned) all.push_back(e->get_snapshot());
    return all;
  }

  // Members are destroyed in reverse order, so the folder outlives the engines that keep files in
  // it. The shell must also come before the app, which is constructed from it.
  TempDir dir;
  RecordingShell shell;
  App app;
  Shared shared;
  std::shared_ptr<Engines> engines;
  std::vector<std::shared_ptr<Engine>> owned;
};

// A small PDF with `pages` pages, written by the runtime's own Python and pikepdf.
inline void make_pdf(const fs::path& path, int pages, const std::string& password = "") {
  std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.new()\n"
      "for _ in range(int(sys.argv[2])): pdf.add_blank_page()\n"
      "enc = pikepdf.Encryption(owner=sys.argv[3], user=sys.argv[3]) if sys.argv[3] else None\n"
      "pdf.save(sys.argv[1], encryption=enc) if enc else pdf.save(sys.argv[1])\n";
  fs::path file = path.string() + ".make.py";
  std::ofstream(file) << script;
  // Single quotes let double quotes and backslashes through the shell unchanged, so a path or
  // password must not itself contain a single quote.
  std::string cmd = "/usr/bin/python3 '" + file.string() + "' '" + path.string() + "' " + std::to_string(pages) +
                    " '" + password + "'";
  // A failed assertion returns from this helper alone; the calling test continues without the PDF.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove(file);
}

}  // namespace keslo::testing
