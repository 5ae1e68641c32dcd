#pragma once
// `UpdateInfo`, the answer of a check that found an update: {"version", "currentVersion",
// "notes"} in that order.

#include <nlohmann/json.hpp>

#include "updater/update_manifest.h"

namespace keslo {

// "notes" is the text unchanged when it holds a character outside Unicode White_Space, else null.
nlohmann::ordered_json update_info(const UpdateRecord& record);

}  // namespace keslo
