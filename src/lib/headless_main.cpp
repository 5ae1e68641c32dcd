// keslo-headless: the application with the stdio shell, for tests. Never installed.
#include <fcntl.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/app.h"
#include "lib/context.h"
#include "platform/shell/process.h"
#include "platform/shell/stdio_shell.h"

int main(int argc, char** argv) {
  using namespace keslo;
  shell::prepare_process(argc, argv);
  // Before any thread exists: the downloads use libcurl from threads of their own.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

  // The protocol gets a descriptor of its own that no child inherits; whatever anything
  // else writes to standard output goes to standard error instead.
  int protocol = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol < 0) {
    std::perror("keslo-headless: standard output");
    return 101;
  }
  dup2(STDERR_FILENO, STDOUT_FILENO);

  shell::StdioShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--relaunch") == 0) options.relaunch = true;
  }

  shell::Context context = build_context_or_exit();
  auto shell = shell::make_stdio_shell(std::move(context), protocol, options);
  shell::end_process(run(*shell));
}
