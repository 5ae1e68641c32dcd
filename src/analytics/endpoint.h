#pragma once
// Where usage data is sent: a setting of the build, "https://{host}/v1/events", or none.

#include <optional>
#include <string>

namespace keslo {

// None when the build has no endpoint: usage data is then unavailable, nothing is asked or
// sent. A test build takes only the address its test names, so no test reaches a real host.
std::optional<std::string> analytics_endpoint();

}  // namespace keslo
