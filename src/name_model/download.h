#pragma once
// The name-model download: both files from the hub into the staging folder, each checked
// against its size and SHA-256 before the next, then the staging folder renamed over the
// name-model folder, so that a half-downloaded model is never taken for an installed one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "name_model/name_model.h"
#include "runtime_download/app_link.h"

namespace keslo {

inline constexpr const char* kDamagedModel = "The download is damaged — try again";

// Where the files come from and what they must be.
struct NameModelSource {
  std::optional<std::string> hub;    // the hub's base address; none: the build can't download
  std::vector<NameModelFile> files;  // in order of download
};

// This build's: the compiled table and hub. A test build takes the hub from VRM_TEST_MODEL_HUB
// and both digests from VRM_TEST_MODEL_SHA256 ("tokenizer.json" first, comma-separated), and
// never the compiled ones.
NameModelSource this_build_name_model();

// The body of `download_name_model`. Refusals (installed, no folder, no runtime, an attempt
// already running) send nothing; every other attempt ends with one "app://name-model-changed".
Status download_name_model(const AppLink& app, const NameModelSource& source);

// Whether the written file has the row's digest: nothing, or the damaged text (or the system's
// text when the file can't be read).
Status verify_model_file(const std::filesystem::path& path, const NameModelFile& row);

}  // namespace keslo
