#pragma once
// The blocking step of every OCR-engine install: proves that an archive file is the one the
// Pin names (exact size, then SHA-256, before anything is unpacked), unpacks it into the staging
// folder "{id}.part", checks that it holds an engine, and moves it into place as the folder
// named by the id. The archive file itself is never changed, moved or deleted.

#include <filesystem>
#include <string>

#include "model/result.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {

inline constexpr const char* kDamagedEngine = "The download is damaged. Try again.";

// "Can't save the OCR engine: {}" with the system's text for `err`.
std::string map_save_error(int err);

// The installed folder, or the one sentence why not.
Result<std::filesystem::path> unpack_runtime_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& runtime_folder,
                                                     const std::string& id, const Pin& pin);

}  // namespace keslo
