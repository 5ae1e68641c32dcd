#include "lib/app.h"

namespace keslo {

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
