#pragma once
// Installing this build's OCR engine: downloading the Pin's archive (or taking a local one the
// user chose), having it checked and unpacked into place, and switching the whole app to it.
// One attempt at a time in the process; each runs wholly on its caller's thread.

#include <filesystem>
#include <optional>

#include "model/result.h"
#include "runtime_download/app_link.h"

namespace keslo {

// Without `archive`, the Pin's archive is downloaded; with it, that file is checked and
// unpacked, never changed. Refusals (no Pin, no folder, an attempt already running) and an
// engine already installed touch nothing and send nothing; every other attempt ends with one
// "app://runtime-changed".
Status install_runtime(const AppLink& app, const std::optional<std::filesystem::path>& archive);

// The start-up install: `install_runtime` without an archive, whose failure is the one line
// "OCR engine download: {}" on standard error.
void startup_install_task(const AppLink& app);

}  // namespace keslo
