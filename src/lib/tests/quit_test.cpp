/*
 * Checks, one table row at a time, when a window close or an exit request is held, when the page
 * is asked to confirm, and when the final work runs. Each row sends one event to an App whose busy
 * answer is fixed, then reads the held flag, the emitted events and the run counter.
 */
#include <gtest/gtest.h>

#include "lib/app.h"
#include "platform/shell/fake_shell.h"

namespace keslo {
namespace {

using shell::RunEvent;

TEST(Quit, CloseAndUncodedExitAreHeldOnlyWhileBusy) {
  struct Case {
    bool busy;
    const char* what;  // "close", "exit", "exit 0", "final"
    bool held;
    bool asks;          // "app://confirm-quit" emitted
    bool final_work;
  };
  const Case cases[] = {
      {false, "close", false, false, false}, {true, "close", true, true, false},
      {false, "exit", false, false, false},  {true, "exit", true, true, false},
      {false, "exit 0", false, false, false}, {true, "exit 0", false, false, false},
      {false, "final", false, false, true},  {true, "final", false, false, true},
  };
  for (const Case& c : cases) {
    // A new shell and App for each row, so that events and counts do not carry over from the row
    // before.
    shell::FakeShell fake;
    App app(fake);
    int final_runs = 0;
    app.set_busy_test([&] { return c.busy; });
    app.set_final_exit([&] { ++final_runs; });
    const std::string what = c.what;
    bool held = false;
    if (what == "close") {
      shell::CloseRequest request;
      on_window_event(app, request);
      held = request.held;
    } else {
      // "exit" has no code and can be held; "exit 0" has one and goes ahead even when busy.
      RunEvent event{what == "final" ? RunEvent::Kind::exit : RunEvent::Kind::exit_requested,
                     what == "exit" ? std::nullopt : std::optional<int>(0)};
      on_run_event(app, event);
      held = event.held;
    }
    SCOPED_TRACE(std::string(c.what) + (c.busy ? " busy" : " idle"));
    EXPECT_EQ(held, c.held);
    auto events = fake.events();
    EXPECT_EQ(events.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(events[0].name, "app://confirm-quit");
      EXPECT_TRUE(events[0].payload.is_null());
    }
    EXPECT_EQ(final_runs, c.final_work ? 1 : 0);
  }
}

}  // namespace
}  // namespace keslo
