#pragma once
// The shell of keslo-headless: the same application driven by JSON lines on standard
// input, with its answers, events and shell actions written as JSON lines to `out_fd`.

#include <memory>

#include "platform/shell/shell.h"

namespace keslo::shell {

// `out_fd` is a descriptor that no child inherits; whole lines only are written to it.
std::unique_ptr<Shell> make_stdio_shell(Context context, int out_fd);

}  // namespace keslo::shell
