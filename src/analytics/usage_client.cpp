/*
 * Builds the function that posts usage batches, in two steps: given an endpoint it makes one HTTP
 * client, or yields none when that fails, and the function it then returns sends each body through
 * that client under the caller's time limits and gives back the HTTP status or an error.
 */
#include "analytics/usage_client.h"

#include <memory>

#include "platform/http.h"

namespace keslo {

UsageClient usage_client() {
  return [](const std::string& endpoint) -> std::optional<BatchPost> {
    http::Options options;
    options.user_agent = "keslo-pdf-tools";
    options.connect_timeout = std::chrono::duration_cast<std::chrono::seconds>(Analytics::kConnectLimit);
    options.whole_timeout = Analytics::kRequestLimit;
    // A redirect is an answer like any other: the batch counts as sent and nothing is followed.
    options.follow_redirects = false;
    auto made = http::Client::create(options);
    if (!made) return std::nullopt;
    // Held by a shared pointer so that copies of the returned function use one client, which lives
    // as long as the last copy.
    auto client = std::make_shared<http::Client>(std::move(*made));
    return [client, endpoint](const std::string& body, const PostLimits& limits) -> Result<long> {
      if (Status set = client->set_time_limits(limits.connect, limits.whole); !set) return Error{set.error()};
      const http::Transfer sent = client->post_json(endpoint, body);
      if (sent.failure) return error(*sent.failure);
      if (sent.stopped) return error(*sent.stopped);
      return sent.status;
    };
  };
}

}  // namespace keslo
