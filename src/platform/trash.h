#pragma once
// Moving a file to the user's Trash (the freedesktop Trash, through GIO).

#include <filesystem>

#include "model/result.h"

namespace keslo {

// Fails with GIO's description when the file cannot be moved there.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace keslo
