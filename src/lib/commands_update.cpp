// The update commands: `check_update` keeps what it finds in `PendingUpdate`; `install_update`
// downloads that update with progress events, shuts every engine down, installs the package and
// relaunches the app through the final exit.
#include <unistd.h>

#include "lib/app_config.h"
#include "lib/command_support.h"
#include "lib/engines.h"
#include "platform/test_overrides.h"
#include "runtime_download/app_link.h"
#include "updater/pending_update.h"
#include "updater/update_info.h"
#include "updater/updater.h"

namespace keslo {

namespace {

// The compiled-in endpoint and key; a test build has them only from VRM_TEST_UPDATE_ENDPOINT and
// VRM_TEST_UPDATE_PUBKEY, and may then use http://127.0.0.1.
UpdaterOptions configured_updater(const shell::Shell& shell) {
  const AppConfig& config = app_config();
  UpdaterOptions settings;
  settings.endpoint = test_only_or_compiled("VRM_TEST_UPDATE_ENDPOINT", config.updater.endpoint).value_or("");
  settings.pubkey = test_only_or_compiled("VRM_TEST_UPDATE_PUBKEY", config.updater.pubkey).value_or("");
  settings.package_name = config.package_name;
  settings.version = config.version;
  settings.allow_loopback_http = is_test_build();
  settings.executable = shell.executable();
  return settings;
}

Result<Json> check_update(App& app, PendingUpdate& pending) {
  KESLO_TAKE(updater, Updater::build(configured_updater(app.shell())));
  KESLO_TAKE(found, updater.check());
  pending.replace(found);
  if (!found) return Json();
  return Json(update_info(*found));
}

Result<Json> install_update(App& app, PendingUpdate& pending, const Engines& engines) {
  auto record = pending.copy();
  if (!record) return error("No update available. Check for updates first.");
  auto updater = Updater::build(configured_updater(app.shell()));
  if (!updater) return Error{updater.error()};

  std::uint64_t downloaded = 0;
  auto package = updater->download(*record, [&](std::size_t length, std::optional<std::uint64_t> total) {
    downloaded += length;
    app.shell().emit("app://update-progress", download_progress(downloaded, total));
  });
  if (!package) return error("Download failed: " + package.error());

  // Not undone when the install fails: the engines stay shut down until the app starts again.
  engines.shutdown_all();
  if (Status installed = updater->install(*record, *package); !installed) {
    return error("Install failed: " + installed.error());
  }
  app.shell().exit_and_relaunch();
  // The process ends under this task; the call is never answered.
  while (true) ::pause();
}

}  // namespace

void register_update_commands(Dispatcher& d, App& app) {
  d.add_async("check_update", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(pending, managed_state<PendingUpdate>(app, args, "pending"));
    return check_update(app, *pending);
  });
  d.add_async("install_update", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(pending, managed_state<PendingUpdate>(app, args, "pending"));
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    return install_update(app, *pending, *engines);
  });
}

}  // namespace keslo
