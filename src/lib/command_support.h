#pragma once
// What every command body shares: reading a managed state by its argument name, and passing
// the first failed read on as the call's rejection.

#include <memory>
#include <string>

#include "lib/app.h"
#include "lib/dispatcher.h"

namespace keslo {

// The managed state of type T, or the dispatcher's sentence naming the state argument and
// the command.
template <class T>
Result<std::shared_ptr<T>> managed_state(App& app, const Args& args, const char* name) {
  if (auto state = app.shell().state().get<T>()) return state;
  return error("state `" + std::string(name) + "` is not managed for command `" + args.command() + "`");
}

}  // namespace keslo

// Evaluates a Result; on failure the body returns its sentence.
#define KESLO_TAKE(var, expr)            \
  auto var##_read = (expr);              \
  if (!var##_read) return Error{var##_read.error()}; \
  [[maybe_unused]] auto& var = *var##_read

// Registers the commands of later subsystems: downloads, matters, restoring, the redaction report.
namespace keslo {
void register_later_commands(Dispatcher& dispatcher, App& app);
// `check_update` and `install_update`.
void register_update_commands(Dispatcher& dispatcher, App& app);
// Registers `analytics_status` and `set_analytics`.
void register_usage_commands(Dispatcher& dispatcher, App& app);
}
