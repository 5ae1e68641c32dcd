#pragma once
// Process-level chores of the start: sane standard streams and signals, the running
// executable's path, the big-stack start-up thread, the relaunch and the final end.

#include <filesystem>
#include <functional>
#include <string>

#include "model/result.h"

namespace keslo::shell {

// Reopens any closed standard stream on /dev/null, ignores SIGPIPE (a write to a pipe whose
// reader has gone then fails instead of ending the process) and SIGXFSZ (a write past the
// file-size limit fails too), and remembers the executable and its arguments for a relaunch. Call first thing in main, before any thread exists.
void prepare_process(int argc, char** argv);

// The running executable, as resolved at start (empty when it could not be read).
const std::filesystem::path& executable_path();

// Runs `work` to its end on a new thread with a stack of `stack_bytes`, named `name`, while
// the caller waits. Fails with the system's reason when the thread cannot be created.
Status run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                const std::function<void()>& work);

// The variable a relaunched process finds set: it waits for its predecessor to let go of
// the data folder instead of handing over to it.
inline constexpr const char* kRelaunchVariable = "KESLO_RELAUNCHED";

// Starts the executable again with the arguments it was started with, then ends this
// process with code 0. Nothing else runs on the way out. The new process inherits the
// standard streams, with `stdout_fd` in place of standard output when it is given.
[[noreturn]] void relaunch_and_end(int stdout_fd = -1);

// Flushes the standard streams and ends the process with `code` without running static
// destructors: background threads may still be working, and nothing they hold is freed
// under them.
[[noreturn]] void end_process(int code);

}  // namespace keslo::shell
