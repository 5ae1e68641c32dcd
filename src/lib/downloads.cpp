/*
 * Connects the download code to the app through three callbacks, so that code can send events and
 * read or replace the runtime without knowing the shell or the engines.
 */
#include "lib/downloads.h"

#include <cstdlib>
#include <thread>

#include "lib/engines.h"
#include "runtime/app_runtime.h"
#include "runtime_download/install.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {

AppLink app_link(App& app) {
  shell::Shell& shell = app.shell();
  AppLink link;
  // The callbacks hold a reference to the shell, which must outlive every copy of the link,
  // including the one on the detached thread below.
  link.emit = [&shell](std::string_view event, nlohmann::ordered_json payload) { shell.emit(event, std::move(payload)); };
  link.current_runtime = [&shell]() -> RuntimeStatus {
    if (auto rt = shell.state().get<AppRuntime>()) return rt->get();
    return error("The worker runtime isn't set up yet.");
  };
  link.switch_runtime = [&shell](const RuntimeStatus& status) {
    // The runtime's lock is released before any engine's lock is taken.
    if (auto rt = shell.state().get<AppRuntime>()) rt->set(status);
    // Either state may be missing; its step is then skipped.
    if (auto engines = shell.state().get<Engines>()) {
      for (const auto& [tool, engine] : engines->in_order) engine->set_runtime_status(status);
    }
  };
  return link;
}

void start_startup_install(App& app) {
  if (!load_runtime_manifest() || runtime_present() || std::getenv("VRM_RUNTIME_DIR") != nullptr) return;
  std::thread([link = app_link(app)] { startup_install_task(link); }).detach();
}

}  // namespace keslo
