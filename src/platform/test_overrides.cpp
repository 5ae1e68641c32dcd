/*
 * Chooses between environment variables and compiled-in values; the environment lookup exists only
 * where KESLO_TEST_BUILD is defined.
 */
#include "platform/test_overrides.h"

#include <cstdlib>

namespace keslo {

bool is_test_build() {
#ifdef KESLO_TEST_BUILD
  return true;
#else
  return false;
#endif
}

std::optional<std::string> test_override([[maybe_unused]] std::string_view name) {
#ifdef KESLO_TEST_BUILD
  // Copied because a string_view need not end in the NUL that getenv relies on.
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
#endif
  return std::nullopt;
}

std::string overridable(std::string_view name, std::string_view compiled) {
  if (auto value = test_override(name)) return *value;
  return std::string(compiled);
}

std::optional<std::string> test_only_or_compiled(std::string_view name, std::string_view compiled) {
  // Returns even when unset, so `compiled` is not a fallback here, unlike in overridable.
  if (is_test_build()) return test_override(name);
  if (compiled.empty()) return std::nullopt;
  return std::string(compiled);
}

}  // namespace keslo
