#pragma once
// Where the application keeps its data and finds its resources on this platform.

#include <filesystem>
#include <string>

#include "model/result.h"

namespace keslo::shell {

// The per-user data folder for `identifier`: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share, joined with the identifier. Fails when neither is usable.
Result<std::filesystem::path> user_data_dir(const std::string& identifier);

// "resources" beside the running executable.
Result<std::filesystem::path> resources_beside_executable();

}  // namespace keslo::shell
