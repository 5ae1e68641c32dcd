#include "analytics/usage_client.h"

namespace keslo {

// Until the HTTP client exists no client can be built, and a flush leaves the queue as it is.
UsageClient usage_client() {
  return [](const std::string&) -> std::optional<BatchPost> { return std::nullopt; };
}

}  // namespace keslo
