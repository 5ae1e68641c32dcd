#pragma once
// The part both shells share: the main-thread loop with its FIFO task queue, and the order
// of close request → exit request → final exit. Internal to the shell library.

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell/shell.h"

namespace keslo::shell {

class LoopShell : public Shell {
 public:
  explicit LoopShell(Context context);
  ~LoopShell() override;

  const Context& context() const override { return context_; }
  int run(Hooks hooks) override;
  void exit(int code) override;
  void exit_and_relaunch() override;

  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  std::filesystem::path executable() const override;

 protected:
  // Runs `task` on the main thread after every task posted before it. Any thread.
  void post(std::function<void()> task);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Creates the window and starts loading the page; the sentence says why it could not.
  virtual Status create_window() = 0;
  // Called on the main thread right after the setup hook has returned.
  virtual void setup_returned() {}
  // Called on the main thread after the final exit event, before run() returns.
  virtual void final_exit_delivered(int /*code*/) {}
  // Called on the main thread after the final exit event, in place of final_exit_delivered,
  // when the loop ended for a relaunch: starts the application again and ends this process.
  [[noreturn]] virtual void relaunch_after_final_exit() = 0;

  // The window asks to close: runs the window-event handler. True when it was held.
  bool close_requested();
  // The window has gone: raises the exit request without an exit code. True when held.
  bool window_gone();
  // An exit request, with or without an exit code. True when it was held; otherwise the
  // loop ends with the code (0 without one).
  bool exit_requested(std::optional<int> code);
  // The menu's Quit: the loop ends with 0, no request is raised and nothing can hold it.
  void quit_now();
  // Hands a page command to the application; a name it does not know is rejected here.
  void dispatch(CommandCall& call);

 private:
  void drain();
  void end_loop(int code);

  Context context_;
  Hooks hooks_;
  GMainLoop* loop_ = nullptr;
  std::thread::id main_thread_;
  bool ending_ = false;  // main thread only
  bool relaunch_ = false;  // main thread only: the loop ended through exit_and_relaunch()
  int exit_code_ = 0;    // main thread only

  // Guards queue_ and drain_scheduled_; a leaf lock.
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace keslo::shell
