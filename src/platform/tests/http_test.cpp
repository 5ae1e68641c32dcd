/*
 * Exercises http::Client against a loopback server: each test registers paths on the server,
 * fetches them and compares what arrived, or what the server recorded. A transfer ends in one of
 * three ways that the tests keep apart: complete, `failure` for a transport or HTTP error, and
 * `stopped` for a reason given by the handler. Several tests reuse one client on purpose, so a
 * failed request must not spoil the next.
 */
#include "platform/http.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/loopback_server.h"
#include "platform/tests/test_ca.h"

namespace keslo::testing {
namespace {

struct Got {
  http::Transfer transfer;
  std::string body;
  // Counts handler calls, which tells "no body handed on" apart from an empty body.
  int pieces = 0;
};

// Collects the body through a handler that accepts every piece, so `stopped` has to stay empty in
// these transfers.
Got fetch(http::Client& client, const std::string& url) {
  Got got;
  got.transfer = client.get(url, [&](std::string_view piece) {
    got.body += piece;
    ++got.pieces;
    return Status{};
  });
  return got;
}

http::Client make_client(http::Options options = {}) {
  auto client = http::Client::create(options);
  EXPECT_TRUE(client.ok());
  return std::move(*client);
}

// A varied pattern that starts 0, 16, 32, 49 and includes NULs and bytes above 127, so text
// handling or a misplaced piece would show in a comparison.
std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) >> 3);
  return s;
}

class Http : public ::testing::Test {
 protected:
  // Proxy settings of the machine would divert the loopback requests. The idle-time test also
  // leaves its timeout variable set, and this clears it for the test after it.
  void SetUp() override {
    // libcurl reads http_proxy in lower case only, so its upper-case form is not in the list.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    ::unsetenv("VRM_TEST_CA_FILE");
    ::unsetenv("VRM_TEST_READ_TIMEOUT_S");
  }
};

TEST_F(Http, BodiesStatusesAndRedirects) {
  LoopbackServer server;
  const std::string body = bytes(300'000);
  server.serve("/exact", body);
  server.serve_unsized("/unsized", body);
  // Announces 300,000 bytes but sends 1,000, which must count as a partial file and not as a short
  // success.
  server.serve_cut("/cut", body.substr(0, 1000), body.size());
  server.serve_status("/missing", 404, "not here, and a body that is never handed on");
  server.serve_status("/broken", 500);
  server.redirect("/moved", "/exact");
  server.redirect("/loop", "/loop");
  // A redirect must not lead out of HTTP to a local file.
  server.redirect("/to-file", "file:///etc/passwd");

  struct Case {
    const char* path;
    std::optional<std::string> failure;  // none: complete, with `body`
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"/exact", {}, body.size()},
      {"/unsized", {}, {}},
      {"/moved", {}, body.size()},
      {"/cut", "Transferred a partial file", body.size()},
      {"/missing", "HTTP status 404", {}},
      {"/broken", "HTTP status 500", {}},
      {"/loop", "Number of redirects hit maximum amount", {}},
      {"/to-file", "Unsupported protocol", {}},
  };
  http::Client client = make_client();
  for (const auto& c : cases) {
    Got got = fetch(client, server.url(c.path));
    EXPECT_EQ(got.transfer.failure, c.failure) << c.path;
    EXPECT_FALSE(got.transfer.stopped) << c.path;
    if (!c.failure) {
      EXPECT_EQ(got.body, body) << c.path;
      EXPECT_EQ(client.content_length(), c.length) << c.path;
    }
    if (c.failure && c.failure->starts_with("HTTP status")) {
      // The server does send a body with the 404; the handler must not see it, or an error page
      // could end up in a download.
      EXPECT_EQ(got.pieces, 0) << c.path;
    }
  }
  // Nothing is expected to listen on port 1, so the connection itself is refused.
  Got refused = fetch(client, "http://127.0.0.1:1/nothing-listens");
  EXPECT_EQ(refused.transfer.failure, "Couldn't connect to server");
  EXPECT_EQ(fetch(client, "ftp://127.0.0.1:1/x").transfer.failure, "Unsupported protocol");
}

TEST_F(Http, AHandlerStopsTheTransferWithItsOwnReason) {
  LoopbackServer server;
  server.serve("/big", bytes(2'000'000));
  http::Client client = make_client();
  int pieces = 0;
  auto t = client.get(server.url("/big"), [&](std::string_view) -> Status {
    // Two million bytes arrive in many pieces. Ending with a count of exactly 2 shows that the
    // handler is not called again after its error.
    if (++pieces == 2) return error("Cancelled");
    return {};
  });
  EXPECT_EQ(t.stopped, "Cancelled");
  EXPECT_FALSE(t.failure);
  EXPECT_EQ(pieces, 2);
}

TEST_F(Http, NoDataForTheIdleTimeEndsTheRequest) {
  LoopbackServer server;
  server.never_answer("/silent");
  server.serve_paused("/stalls", bytes(100'000), 50'000);
  http::Options options;
  // One second keeps the test short, and the expected message uses the singular "second".
  options.idle_timeout = std::chrono::seconds(1);
  http::Client client = make_client(options);
  EXPECT_EQ(fetch(client, server.url("/silent")).transfer.failure, "no data arrived for 1 second");
  Got stalled = fetch(client, server.url("/stalls"));
  EXPECT_EQ(stalled.transfer.failure, "no data arrived for 1 second");
  // The half that came before the stall has already reached the handler, so a caller has to expect
  // a partial body along with a failure.
  EXPECT_EQ(stalled.body.size(), 50'000u);

  // A test build shortens every idle wait through the variable.
  ::setenv("VRM_TEST_READ_TIMEOUT_S", "2", 1);
  // Created after the variable is set and without an idle_timeout of its own, so the 2 in the
  // message comes from the variable.
  http::Client overridden = make_client();
  EXPECT_EQ(fetch(overridden, server.url("/silent")).transfer.failure, "no data arrived for 2 seconds");
}

TEST_F(Http, UserAgentOnlyWhenAsked) {
  LoopbackServer server;
  server.serve("/f", "x");
  http::Client plain = make_client();
  ASSERT_TRUE(fetch(plain, server.url("/f")).transfer.ok());
  http::Options named;
  named.user_agent = "KesloRIRUdeve/0.3.2";
  http::Client agent = make_client(named);
  ASSERT_TRUE(fetch(agent, server.url("/f")).transfer.ok());
  auto requests = server.requests();
  // The server records requests in order of arrival: index 0 is the plain client, index 1 the
  // named one.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].has_header("User-Agent"));
  EXPECT_EQ(requests[1].header("User-Agent"), "KesloRIRUdeve/0.3.2");
}

TEST_F(Http, JsonPostSendsTheBodyWithoutWaitingForContinue) {
  LoopbackServer server;
  server.record_posts("/v1/events");
  server.record_posts("/refuses", 500);
  // Above 1 MiB libcurl would otherwise ask for "100-continue" first.
  const std::string body = "{\"pad\":\"" + std::string(2 * 1024 * 1024, 'a') + "\"}";
  http::Client client = make_client();
  auto sent = client.post_json(server.url("/v1/events"), body);
  EXPECT_TRUE(sent.ok()) << sent.failure.value_or("");
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(client.post_json(server.url("/refuses"), "{}").failure, "HTTP status 500");
  // The same client goes back to plain GETs.
  server.serve("/after", "ok");
  // Would fail if the POST method or body stayed set on the client's handle.
  EXPECT_EQ(fetch(client, server.url("/after")).body, "ok");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  // Compared inside EXPECT_TRUE so that a mismatch prints only the size, not two bodies of
  // 2,097,162 bytes.
  EXPECT_TRUE(requests[0].body == body) << requests[0].body.size() << " bytes arrived";
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("Expect"));
  EXPECT_EQ(requests[2].method, "GET");
}

TEST_F(Http, TlsIsCheckedAgainstTheNamedCaOnly) {
  TestCa ca;
  LoopbackServer server(&ca);
  server.serve("/f", "secret");
  // The test CA is not in the default store, so the handshake fails and no body byte is delivered.
  http::Client untrusted = make_client();
  auto refused = fetch(untrusted, server.url("/f"));
  EXPECT_EQ(refused.transfer.failure, "SSL peer certificate or SSH remote key was not OK");
  EXPECT_TRUE(refused.body.empty());

  ::setenv("VRM_TEST_CA_FILE", ca.ca_file().c_str(), 1);
  // Same server and same path as before: only the CA file differs, so the success is due to it.
  http::Client trusted = make_client();
  EXPECT_EQ(fetch(trusted, server.url("/f")).body, "secret");
  ::unsetenv("VRM_TEST_CA_FILE");
}

}  // namespace
}  // namespace keslo::testing
