#pragma once
// The application's resource folder: "resources" beside the running executable. It holds the
// shipped worker runtime ("runtime") and the worker scripts ("worker"), in the build tree and
// in the install tree alike.

#include <filesystem>
#include <optional>

namespace keslo {

// Nothing when the executable's own path cannot be read.
std::optional<std::filesystem::path> app_resource_dir();

}  // namespace keslo
