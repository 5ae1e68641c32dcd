#pragma once
// The app's HTTP client (libcurl): streamed GETs whose body goes piece by piece to a handler,
// and JSON POSTs. One `Client` per attempt; it is used by one thread at a time.
//
// What every request gets:
// - https only, for the request and every redirect (test builds add http, for loopback);
// - TLS always verified against the system's store (a test build may name another with
//   VRM_TEST_CA_FILE);
// - a status from 400 to 599 ends the request before any piece reaches the handler;
// - failure texts that never name the address: libcurl's own wording for the error code,
//   "HTTP status {}", or the idle text. libcurl's error buffer is never read, since it names
//   the host.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace keslo::http {

struct Options {
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  std::chrono::seconds connect_timeout{30};
  // The longest wait for the next data. A test build replaces it with VRM_TEST_READ_TIMEOUT_S.
  std::chrono::seconds idle_timeout{60};
  std::optional<std::chrono::milliseconds> whole_timeout;  // none: no limit on a whole request
  bool follow_redirects = true;                             // at most 10
};

// How one request ended. At most one of `failure` and `stopped` is set.
struct Transfer {
  long status = 0;  // the final response's status; 0 when none arrived
  // The transfer failed: libcurl's text, "HTTP status {}" or the idle text. Callers add their
  // own words before it.
  std::optional<std::string> failure;
  // The piece handler stopped the transfer with this reason, passed on as it stands.
  std::optional<std::string> stopped;

  bool ok() const { return !failure && !stopped; }
};

// Takes one piece of a response body as it arrives. A failed status stops the transfer with
// that sentence, which the request then reports as `stopped`.
using PieceHandler = std::function<Status(std::string_view piece)>;

class Client {
 public:
  // Fails with libcurl's text when the client cannot be set up.
  static Result<Client> create(const Options& options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Replaces the options' connect and whole-request limits for the requests that follow, so
  // that each can be cut to a deadline. Neither may be 0: libcurl reads 0 as no limit.
  Status set_time_limits(std::chrono::milliseconds connect, std::chrono::milliseconds whole);

  Transfer get(const std::string& url, const PieceHandler& on_piece);
  // POSTs `body` as "application/json"; the response body is read and dropped.
  Transfer post_json(const std::string& url, const std::string& body);

  // The Content-Length of the response being received (valid inside a piece handler) or last
  // received; none when the server did not send one.
  std::optional<std::uint64_t> content_length() const;

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The idle failure's text.
std::string idle_text(std::chrono::seconds idle);

}  // namespace keslo::http
