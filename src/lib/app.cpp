#include "lib/app.h"

#include <memory>

#include "updater/pending_update.h"

namespace keslo {

shell::Hooks App::hooks() {
  shell::Hooks hooks;
  hooks.setup = [this] { setup(*this); };
  hooks.invoke = [this](shell::CommandCall& call) { return dispatcher_.handle(call); };
  hooks.on_window_event = [this](shell::CloseRequest& request) { on_window_event(*this, request); };
  hooks.on_run_event = [this](shell::RunEvent& event) { on_run_event(*this, event); };
  return hooks;
}

int run(shell::Shell& shell) {
  App app(shell);
  // Empty until the first check; there before the shell runs, so both update commands find it.
  shell.state().manage(std::make_shared<PendingUpdate>());
  register_commands(app.dispatcher(), app);
#ifdef KESLO_TEST_BUILD
  register_test_commands(app.dispatcher(), app);
#endif
  return shell.run(app.hooks());
}

}  // namespace keslo
