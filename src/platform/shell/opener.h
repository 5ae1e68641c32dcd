#pragma once
// Opening a path with its default application and showing an item in the file manager,
// through GIO and the file manager's D-Bus interface: no shell command line is ever built.

#include <string>

#include "model/result.h"

namespace keslo::shell {

Status open_with_default_app(const std::string& path);
Status show_in_file_manager(const std::string& path);

}  // namespace keslo::shell
