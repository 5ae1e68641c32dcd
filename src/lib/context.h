#pragma once
// The application context the shell is built with: the compiled-in configuration and the
// embedded frontend.

#include "model/result.h"
#include "platform/shell/shell.h"

namespace keslo {

// Fails when the configured version is not a semantic version.
Result<shell::Context> build_context();

// Builds the context on its own thread with an 8 MiB stack while the caller waits; ends
// the process with status 101 when the thread cannot be made or the context fails.
shell::Context build_context_or_exit();

}  // namespace keslo
