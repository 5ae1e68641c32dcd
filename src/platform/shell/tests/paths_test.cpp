/*
 * Checks how user_data_dir picks a base folder from XDG_DATA_HOME and HOME, by setting both for
 * each table row and putting the process's own values back at the end.
 */
#include "platform/shell/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace keslo::shell {
namespace {

// None removes the variable, which differs from setting it to an empty text.
void set(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

TEST(Paths, DataFolderFollowsXdgDataHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> expected;  // none: resolution fails
  };
  // Only an absolute XDG_DATA_HOME counts: "relative/data" and "" both fall back to
  // /home/u/.local/share. With no usable HOME either, there is no folder.
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/com.example.id"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.example.id"},
      {"", "/home/u", "/home/u/.local/share/com.example.id"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.example.id"},
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied before the loop, since setenv may invalidate the pointers getenv returned.
  std::optional<std::string> keep_xdg = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
  std::optional<std::string> keep_home = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  for (const Case& c : cases) {
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    auto dir = user_data_dir("com.example.id");
    if (c.expected) {
      ASSERT_TRUE(dir) << *c.expected;
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_FALSE(dir);
    }
  }
  set("XDG_DATA_HOME", keep_xdg);
  set("HOME", keep_home);
}

}  // namespace
}  // namespace keslo::shell
