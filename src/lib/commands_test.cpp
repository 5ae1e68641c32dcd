// Test builds only: commands that let the tests drive each shell facility through the same
// dispatcher, threads and answer paths as the application's own commands.
#include <chrono>
#include <thread>

#include "lib/app.h"

namespace keslo {

namespace {

// {value, event?, fail?}: rejects with `fail` when given, else emits `event` with the value
// as its payload when given, and answers the value.
Result<Json> echo(App& app, const Args& args) {
  if (auto fail = args.text_or_null("fail"); !fail) {
    return Error{fail.error()};
  } else if (*fail) {
    return error(**fail);
  }
  Json value = args.json().contains("value") ? args.json()["value"] : Json();
  auto event = args.text_or_null("event");
  if (!event) return Error{event.error()};
  if (*event) app.shell().emit(**event, value);
  return value;
}

}  // namespace

void register_test_commands(Dispatcher& dispatcher, App& app) {
  dispatcher.add_inline("shell_echo", [&app](const Args& args) { return echo(app, args); });
  dispatcher.add_async("shell_echo_async", [&app](const Args& args) {
    // Long enough that the commands sent after it are answered first even on a busy machine.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return echo(app, args);
  });
  dispatcher.add_inline("shell_busy", [&app](const Args& args) -> Result<Json> {
    auto busy = args.boolean("busy");
    if (!busy) return Error{busy.error()};
    app.set_busy_test([b = *busy] { return b; });
    return Json();
  });
  dispatcher.add_inline("shell_attention", [&app](const Args&) -> Result<Json> {
    app.shell().request_attention(shell::Attention::informational);
    return Json();
  });
  dispatcher.add_inline("shell_open", [&app](const Args& args) -> Result<Json> {
    auto path = args.text("path");
    if (!path) return Error{path.error()};
    if (Status s = app.shell().open_path(*path); !s) return error(s.error());
    return Json();
  });
  dispatcher.add_inline("shell_reveal", [&app](const Args& args) -> Result<Json> {
    auto path = args.text("path");
    if (!path) return Error{path.error()};
    if (Status s = app.shell().reveal_path(*path); !s) return error(s.error());
    return Json();
  });
  dispatcher.add_inline("shell_exit", [&app](const Args& args) -> Result<Json> {
    auto code = args.job_id("code");
    if (!code) return Error{code.error()};
    app.shell().exit(static_cast<int>(*code));
    return Json();
  });
  dispatcher.add_inline("shell_restart", [&app](const Args&) -> Result<Json> {
    app.shell().restart();
    return Json();  // not reached: the process has ended
  });
  dispatcher.add_inline("shell_exit_and_relaunch", [&app](const Args&) -> Result<Json> {
    app.shell().exit_and_relaunch();
    return Json();
  });
  dispatcher.add_deferred("shell_confirm", [&app](const Args& args, shell::Responder reply) {
    app.shell().confirm_dialog(args.json(), [reply](bool ok) { reply.resolve(ok); });
  });
}

}  // namespace keslo
