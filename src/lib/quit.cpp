#include "lib/quit.h"

#include <cstdlib>

#include "analytics/usage_client.h"

namespace keslo {

void shutdown_all_engines(const Engines& engines) { engines.shutdown_all(); }

void install_quit_rules(App& app) {
  app.set_busy_test([&app] {
    auto engines = app.shell().state().get<Engines>();
    return engines && engines->any_busy();
  });
  app.set_final_exit([&app] {
    if (auto engines = app.shell().state().get<Engines>()) shutdown_all_engines(*engines);
    auto shared = app.shell().state().get<Shared>();
    flush_usage_before_exit(shared.get());
  });
}

void quit_app(App& app, const Engines& engines) {
  // Whatever is in flight is killed and requeued: the user has already said to quit.
  shutdown_all_engines(engines);
  app.shell().exit(0);
}

void restart_app(App& app, const Engines& engines) {
  shutdown_all_engines(engines);
  app.shell().restart();
  std::abort();  // not reached: the shell's restart ends the process
}

void flush_usage_before_exit(const Shared* shared) {
  // Off, not yet answered or unavailable: nothing is sent and the exit does not wait.
  if (!shared || !shared->analytics || !shared->analytics->status().enabled) return;
  flush_before_exit(*shared->analytics, usage_client());
}

void on_window_event(App& app, shell::CloseRequest& request) {
  if (!app.busy()) return;
  request.hold();
  app.shell().emit("app://confirm-quit", nullptr);
}

void on_run_event(App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::exit_requested:
      // An exit that asks for a code is the application's own decision: never held.
      if (event.code || !app.busy()) return;
      event.hold();
      app.shell().emit("app://confirm-quit", nullptr);
      return;
    case shell::RunEvent::Kind::exit:
      app.run_final_exit();
      return;
  }
}

}  // namespace keslo
