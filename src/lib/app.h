#pragma once
// The application as the shell runs it: the hooks registered at process start, the
// command dispatcher, and the two questions quitting asks (is anything busy, and what must
// be done before the process ends).
//
// Start-up work goes into setup() (setup*.cpp), commands into register_commands()
// (commands*.cpp); both executables, the window app and keslo-headless, run this same code.

#include <functional>

#include "lib/dispatcher.h"
#include "platform/shell/shell.h"

namespace keslo {

class App {
 public:
  explicit App(shell::Shell& shell) : shell_(shell) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  shell::Shell& shell() { return shell_; }
  Dispatcher& dispatcher() { return dispatcher_; }

  // The busy test of the quit rules: true while work is in flight that a close or an
  // uncoded exit request must not end without asking. Set by setup; main thread only.
  void set_busy_test(std::function<bool()> test) { busy_test_ = std::move(test); }
  bool busy() const { return busy_test_ && busy_test_(); }

  // Work of the final exit, run once on the main thread when the event loop has ended.
  void set_final_exit(std::function<void()> work) { final_exit_ = std::move(work); }
  void run_final_exit() {
    if (final_exit_) final_exit_();
  }

  // The hooks for Shell::run.
  shell::Hooks hooks();

 private:
  shell::Shell& shell_;
  Dispatcher dispatcher_;
  std::function<bool()> busy_test_;
  std::function<void()> final_exit_;
};

// The setup hook: runs once on the main thread after the window exists, before any command.
void setup(App& app);

// Registers the application's commands.
void register_commands(Dispatcher& dispatcher, App& app);

#ifdef KESLO_TEST_BUILD
// Commands that exist only in test builds, to drive the shell from tests.
void register_test_commands(Dispatcher& dispatcher, App& app);
#endif

// The handlers of close requests and run events.
void on_window_event(App& app, shell::CloseRequest& request);
void on_run_event(App& app, shell::RunEvent& event);

// Registers everything with the shell and runs it; returns the process's exit code.
int run(shell::Shell& shell);

}  // namespace keslo
