#pragma once
// The shell of keslo-headless: the same application driven by JSON lines on standard
// input, with its answers, events and shell actions written as JSON lines to `out_fd`.

#include <memory>

#include "platform/shell/shell.h"

namespace keslo::shell {

struct StdioShellOptions {
  // After the final exit of exit_and_relaunch(), start the executable again with `out_fd` as
  // its standard output, so that the new process speaks on the same pipes. Without it the
  // process only says that it would relaunch, and ends.
  bool relaunch = false;
};

// `out_fd` is a descriptor that no child inherits; whole lines only are written to it.
std::unique_ptr<Shell> make_stdio_shell(Context context, int out_fd, StdioShellOptions options = {});

}  // namespace keslo::shell
