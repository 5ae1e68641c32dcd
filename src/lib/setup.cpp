// The setup hook: once, on the main thread, after the window exists and before the page's
// first command is answered.

#include <memory>
#include <system_error>
#include <thread>

#include "analytics/analytics.h"
#include "analytics/endpoint.h"
#include "analytics/usage_client.h"
#include "lib/app.h"
#include "lib/app_config.h"
#include "lib/downloads.h"
#include "lib/engines.h"
#include "lib/startup.h"
#include "tools/tools.h"
#include "name_model/name_model.h"
#include "platform/build_constants.h"
#include "round_trip/key_folder.h"
#include "round_trip/matter_store.h"
#include "runtime/app_runtime.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {
namespace fs = std::filesystem;
namespace {

// An engine's channel to the page. The shell hands both to the window's thread without
// blocking, as the emitter requires.
class ShellEventSink final : public EventSink {
 public:
  explicit ShellEventSink(shell::Shell& shell) : shell_(shell) {}
  void emit(const std::string& name, JsonText payload) override { shell_.emit(name, std::move(payload)); }
  void after_finished() override { shell_.request_attention(shell::Attention::informational); }

 private:
  shell::Shell& shell_;
};

}  // namespace

void setup(App& app) {
  shell::Shell& shell = app.shell();

  fs::path data_folder = app_data_folder(shell.app_data_dir());
  auto local = shell.app_local_data_dir();
  fs::path local_folder = local ? *local : data_folder;

  set_runtime_dir(local_folder / "runtime");
  remove_partial_downloads(local_folder / "runtime");

  RuntimeStatus runtime = choose_runtime();

  init_name_model_dir(data_folder / "name-model");
  remove_name_model_staging(data_folder / "name-model");
  set_key_folder(data_folder / "keys");
  try {
    std::thread([] { (void)purge_old_matters(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: no purge this time; start-up goes on.
  }

  // Usage data: "app_started" is queued only when the user agreed in an earlier run; without
  // an endpoint nothing is ever queued and no heartbeat runs.
  const fs::path consent_file = data_folder / "analytics.json";
  auto analytics = std::make_shared<Analytics>(
      consent_file, analytics_endpoint(),
      AppInfo{std::string(app_config().version), std::string(kUsageOs), std::string(kUsageArch)},
      load_prefs(consent_file));
  analytics->record(AppStarted{});
  if (analytics->available()) spawn_analytics_heartbeat(analytics, usage_client());

  Shared shared{std::make_shared<WorkBudget>(), std::make_shared<WakeLock>(), analytics};
  shell.state().manage(std::make_shared<Shared>(shared));

  EnginePhaseParts parts;
  parts.hooks_for = make_tool_hooks;
  parts.sink_for = [&shell](ToolId) -> std::unique_ptr<EventSink> { return std::make_unique<ShellEventSink>(shell); };
  std::shared_ptr<Engines> engines = build_engines(data_folder, shared, runtime, parts);
  shell.state().manage(engines);
  shell.state().manage(std::make_shared<AppRuntime>(runtime));

  // The busy test and the final exit read `Engines` from the state store (lib/quit.h).
  start_startup_install(app);
}

}  // namespace keslo
