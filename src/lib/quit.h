#pragma once
// When the application may end, and what every engine must do before it does: the busy
// test, the shutdown of every engine, and the two commands that end or relaunch the app.

#include "lib/app.h"
#include "lib/engines.h"

namespace keslo {

void shutdown_all_engines(const Engines& engines);

// Sets the app's busy test (any engine with a worker in flight) and its final exit (every
// engine shut down, then the bounded usage-data flush). Called before the loop runs; reads
// `Engines` and `Shared` from the state store when they are needed.
void install_quit_rules(App& app);

// Every engine shut down, then an exit request with code 0, which is never held.
void quit_app(App& app, const Engines& engines);

// Every engine shut down, then the shell's relaunch; this process ends without the final exit.
[[noreturn]] void restart_app(App& app, const Engines& engines);

// Usage data waiting to be sent gets at most 2 seconds, and only while the user agrees to
// send it.
void flush_usage_before_exit(const Shared* shared);

}  // namespace keslo
