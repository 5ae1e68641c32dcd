#pragma once
// The downloads' link to the running app, and the start-up install of the OCR engine.

#include "lib/app.h"
#include "runtime_download/app_link.h"

namespace keslo {

// Events through the shell; the runtime held in `AppRuntime`; a switch that replaces it under
// its write lock and then hands the same status to every tool engine in order.
AppLink app_link(App& app);

// Setup's last step: when the build's manifest names an OCR engine that is not installed and
// VRM_RUNTIME_DIR is not set, the start-up install starts on a detached thread.
void start_startup_install(App& app);

}  // namespace keslo
