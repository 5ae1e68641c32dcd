#pragma once
// The folder of saved matters ("keys" in the data folder), set once by start-up, and the
// start-up purge of matters nobody used for a long time.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace keslo {

// The first call wins; later calls change nothing.
void set_key_folder(std::filesystem::path folder);
// None until start-up set it: matters are then "not set up".
std::optional<std::filesystem::path> key_folder();

// Forgets every saved matter last used more than 90 days ago; returns how many went. The
// encrypted matter store is not built yet, so there is nothing to forget.
std::uint64_t purge_old_matters();

}  // namespace keslo
