/*
 * Runs the GLib main loop that drives the shell and settles how it ends. Work posted from other
 * threads reaches the main thread through a locked queue, which an idle source drains. Setup runs
 * before the loop starts, page commands go to the application's hooks, and an ending records a
 * flag and a code on the main thread that run() reads once the loop stops.
 */
#include "platform/shell/loop_shell.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "platform/shell/paths.h"
#include "platform/shell/process.h"

namespace keslo::shell {

LoopShell::LoopShell(Context context)
    : context_(std::move(context)), main_thread_(std::this_thread::get_id()) {
  // The null context is GLib's default one, to which the idle and signal sources below are
  // attached too.
  loop_ = g_main_loop_new(nullptr, FALSE);
}

LoopShell::~LoopShell() { g_main_loop_unref(loop_); }

Result<std::filesystem::path> LoopShell::app_data_dir() const {
  return user_data_dir(context_.identifier);
}

Result<std::filesystem::path> LoopShell::app_local_data_dir() const {
  return user_data_dir(context_.identifier);
}

Result<std::filesystem::path> LoopShell::resource_dir() const {
  return resources_beside_executable();
}

std::filesystem::path LoopShell::executable() const { return executable_path(); }

void LoopShell::post(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(task));
  // One idle source serves all tasks queued before drain() runs. Default priority keeps it level
  // with ordinary events instead of behind them.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // Never run inline, not even on the main thread: a caller in the middle of a handler
    // must not be re-entered.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<LoopShell*>(self)->drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

void LoopShell::drain() {
  std::deque<std::function<void()>> batch;
  {
    // The lock is released before the tasks run, so a task may post again. If A in the batch A, B
    // posts C, the order is A, B, then C from a new idle source.
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (auto& task : batch) {
    // Tasks left over once an ending has begun are destroyed without being run.
    if (ending_) return;
    task();
  }
}

int LoopShell::run(Hooks hooks) {
  hooks_ = std::move(hooks);
  if (Status made = create_window(); !made) {
    std::fprintf(stderr, "The window could not be created: %s\n", made.error().c_str());
    return 101;
  }
  // These signals are the menu's Quit here: the loop ends at once, nothing can hold it.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<LoopShell*>(self)->quit_now();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  if (hooks_.setup) hooks_.setup();
  setup_returned();
  // Setup may have ended the loop already, and a quit given before g_main_loop_run would be lost,
  // leaving it running.
  if (!ending_) g_main_loop_run(loop_);

  RunEvent final_exit{RunEvent::Kind::exit, exit_code_};
  if (hooks_.on_run_event) hooks_.on_run_event(final_exit);
  if (relaunch_) relaunch_after_final_exit();
  final_exit_delivered(exit_code_);
  return exit_code_;
}

void LoopShell::exit(int code) {
  post([this, code] { exit_requested(code); });
}

void LoopShell::exit_and_relaunch() {
  post([this] {
    // A loop that is ending already for another reason ends without a relaunch.
    if (ending_) return;
    if (!exit_requested(0)) relaunch_ = true;
  });
}

bool LoopShell::close_requested() {
  CloseRequest request;
  if (hooks_.on_window_event) hooks_.on_window_event(request);
  return request.held;
}

bool LoopShell::window_gone() { return exit_requested(std::nullopt); }

bool LoopShell::exit_requested(std::optional<int> code) {
  if (ending_) return false;
  RunEvent request{RunEvent::Kind::exit_requested, code};
  if (hooks_.on_run_event) hooks_.on_run_event(request);
  // A held request leaves ending_ unset, so a later request asks the handler again.
  if (request.held) return true;
  end_loop(code.value_or(0));
  return false;
}

void LoopShell::quit_now() {
  if (!ending_) end_loop(0);
}

void LoopShell::end_loop(int code) {
  ending_ = true;
  exit_code_ = code;
  g_main_loop_quit(loop_);
}

void LoopShell::dispatch(CommandCall& call) {
  bool handled = false;
  try {
    handled = hooks_.invoke && hooks_.invoke(call);
  } catch (const std::exception& e) {
    // This has no effect if the handler answered before it threw, as the first answer wins.
    call.reply.reject(std::string("The command ") + call.name + " failed: " + e.what());
    return;
  }
  if (!handled) call.reply.reject("Command " + call.name + " not found");
}

}  // namespace keslo::shell
