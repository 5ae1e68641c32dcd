#pragma once
// Test builds point the app's addresses, digests and timeouts at loopback servers through
// `VRM_TEST_*` variables. A release build reads none of them: whoever can set the environment of
// a release build must not be able to swap a digest, a key or a server.
//
// The variables: VRM_TEST_RUNTIME_MANIFEST (the OCR-engine manifest text), VRM_TEST_MODEL_HUB
// (the model hub's base), VRM_TEST_MODEL_SHA256 (the name model's two digests, comma-separated),
// VRM_TEST_CA_FILE (the only trusted CA store), VRM_TEST_READ_TIMEOUT_S (every "N s without
// data"), VRM_TEST_UPDATE_ENDPOINT, VRM_TEST_UPDATE_PUBKEY, VRM_TEST_ANALYTICS_ENDPOINT,
// VRM_TEST_HOLD_QUEUE_SAVES (a path: no queue file is saved while it exists).

#include <optional>
#include <string>
#include <string_view>

namespace keslo {

// True in a build made with the tests (CMake KESLO_TESTS).
bool is_test_build();

// The variable's value in a test build when it is set (an empty value counts); none in a
// release build, whatever the environment holds.
std::optional<std::string> test_override(std::string_view name);

// A value a test build may replace: the variable when set there, else `compiled`.
std::string overridable(std::string_view name, std::string_view compiled);

// An address, digest or key that no test may take from the build: a test build has it only
// from the variable (unset: none), a release build only from `compiled` (empty: none).
std::optional<std::string> test_only_or_compiled(std::string_view name, std::string_view compiled);

}  // namespace keslo
