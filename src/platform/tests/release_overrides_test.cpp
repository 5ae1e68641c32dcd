// Built from test_overrides.cpp alone, without KESLO_TEST_BUILD: what a release build sees.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/test_overrides.h"

namespace keslo {
namespace {

// The variables are really set, so each lookup has a value it must refuse. A lookup with a
// compiled value falls back to that value, and test_override has none to give.
TEST(ReleaseOverrides, EveryTestVariableIsIgnored) {
  const char* names[] = {"VRM_TEST_RUNTIME_MANIFEST", "VRM_TEST_MODEL_HUB",       "VRM_TEST_MODEL_SHA256",
                         "VRM_TEST_CA_FILE",          "VRM_TEST_READ_TIMEOUT_S",  "VRM_TEST_UPDATE_ENDPOINT",
                         "VRM_TEST_UPDATE_PUBKEY",    "VRM_TEST_ANALYTICS_ENDPOINT"};
  for (const char* name : names) ::setenv(name, "http://127.0.0.1:1/evil", 1);
  EXPECT_FALSE(is_test_build());
  for (const char* name : names) {
    EXPECT_EQ(test_override(name), std::nullopt) << name;
    EXPECT_EQ(overridable(name, "compiled"), "compiled") << name;
    EXPECT_EQ(test_only_or_compiled(name, "https://compiled.example"), "https://compiled.example") << name;
    // An empty compiled value counts as no value, so the result is none rather than an empty
    // string.
    EXPECT_EQ(test_only_or_compiled(name, ""), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace keslo
