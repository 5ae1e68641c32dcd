/*
 * Pins the reported core version, so a version bump must change this literal too.
 */
#include <gtest/gtest.h>

#include <string>

namespace keslo {
const char* core_version();
}

TEST(CoreVersion, MatchesTheProjectVersion) { EXPECT_EQ(std::string(keslo::core_version()), "0.3.2"); }
