/*
 * Copies the compiled-in configuration into a shell context and serves asset requests through a
 * lookup in the embedded files. A bad version comes back as an error from the builder; the wrapper
 * used at start turns that, or a thread that could not be made, into a line on stderr and the end
 * of the process.
 */
#include "lib/context.h"

#include <cstdio>
#include <optional>

#include "lib/app_config.h"
#include "lib/assets.h"
#include "platform/shell/process.h"
#include "updater/semver.h"

namespace keslo {

Result<shell::Context> build_context() {
  const AppConfig& config = app_config();
  if (!is_semantic_version(config.version)) {
    return error("the version " + std::string(config.version) + " is not a semantic version");
  }
  shell::Context context;
  context.product_name = config.product_name;
  context.version = config.version;
  context.identifier = config.identifier;
  context.window = {std::string(config.window.label), std::string(config.window.title),
                    std::string(config.window.entry), config.window.width, config.window.height,
                    config.window.min_width, config.window.min_height};
  context.content_security_policy = config.content_security_policy;
  context.find_asset = [](std::string_view path) -> std::optional<shell::ServedAsset> {
    auto asset = find_asset(path);
    if (!asset) return std::nullopt;
    return shell::ServedAsset{std::move(asset->content_type), std::move(asset->bytes)};
  };
  return context;
}

shell::Context build_context_or_exit() {
  // Stays empty until the thread has stored a result, which lets the check below tell "no context"
  // from a context that failed.
  std::optional<Result<shell::Context>> built;
  Status thread = shell::run_on_thread_with_stack(8 * 1024 * 1024, "gen-app-context",
                                                  [&] { built.emplace(build_context()); });
  if (!thread) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error().c_str());
    shell::end_process(101);
  }
  if (!built || !built->ok()) {
    std::fprintf(stderr, "The generated application context failed during creation: %s\n",
                 built ? built->error().c_str() : "no context");
    shell::end_process(101);
  }
  // The first dereference opens the optional, the second the Result; both were checked above.
  return std::move(**built);
}

}  // namespace keslo
