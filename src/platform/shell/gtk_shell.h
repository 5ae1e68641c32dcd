#pragma once
// The desktop shell: one GTK window with a WebKitGTK view showing the embedded page.

#include <memory>

#include "model/result.h"
#include "platform/shell/shell.h"

namespace keslo::shell {

struct GtkShellOptions {
  // Test builds: the page's test helpers, console to stdout, developer tools.
  bool test_build = false;
  // Test builds: let WebKitWebDriver drive the view.
  bool automation = false;
  // The primary instance answers later starts on the same data folder.
  bool answer_later_starts = false;
};

// Opens the display; the sentence says why it could not.
Result<std::unique_ptr<Shell>> make_gtk_shell(Context context, GtkShellOptions options);

}  // namespace keslo::shell
