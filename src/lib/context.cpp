#include "lib/context.h"

#include <cstdio>
#include <optional>

#include "lib/app_config.h"
#include "lib/assets.h"
#include "platform/shell/process.h"

namespace keslo {

namespace {

bool is_number(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return part.size() == 1 || part[0] != '0';
}

bool is_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool is_semantic_version(std::string_view text) {
  std::string_view build, pre;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (!is_identifiers(build)) return false;
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (!is_identifiers(pre)) return false;
  }
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (!is_number(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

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
  return std::move(**built);
}

}  // namespace keslo
