#pragma once
// The folder of saved matters ("keys" in the data folder), set once by start-up.

#include <filesystem>
#include <optional>

namespace keslo {

// The first call wins; later calls change nothing.
void set_key_folder(std::filesystem::path folder);
// None until start-up set it: matters are then "not set up".
std::optional<std::filesystem::path> key_folder();

}  // namespace keslo
