// keslo-pdf-tools: the desktop application.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/app.h"
#include "lib/app_config.h"
#include "lib/context.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/paths.h"
#include "platform/shell/process.h"
#include "platform/shell/single_instance.h"

int main(int argc, char** argv) {
  using namespace keslo;
  shell::prepare_process(argc, argv);
  // Before any thread exists: the downloads use libcurl from threads of their own.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  shell::GtkShellOptions options;
#ifdef KESLO_TEST_BUILD
  options.test_build = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif
  // WebKit opens a loopback inspector server when these are set, which any local user could
  // drive; only a test build under automation may have one.
  if (!options.automation) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  const bool relaunched = std::getenv(shell::kRelaunchVariable) != nullptr;
  unsetenv(shell::kRelaunchVariable);

  if (auto data_dir = shell::user_data_dir(std::string(app_config().identifier))) {
    switch (shell::claim_data_folder(*data_dir, relaunched)) {
      case shell::InstanceRole::handed_over:
        shell::end_process(0);
      case shell::InstanceRole::primary:
        options.answer_later_starts = true;
        break;
      case shell::InstanceRole::unguarded:
        break;
    }
  }

  shell::Context context = build_context_or_exit();
  auto made = shell::make_gtk_shell(std::move(context), options);
  if (!made) {
    std::fprintf(stderr, "An error occurred while building the application: %s\n", made.error().c_str());
    shell::end_process(101);
  }
  shell::end_process(run(**made));
}
