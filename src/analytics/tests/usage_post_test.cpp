// Usage data against a real server on 127.0.0.1: batches with their exact bodies and headers,
// what a failed batch loses, what consent off keeps from ever being sent, recording while a
// request hangs, and one flush over HTTPS.
#include <stdlib.h>

#include <thread>

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "analytics/usage_client.h"
#include "platform/tests/loopback_server.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::RecordedRequest;

const AppInfo kApp{"0.3.2", "linux", "x86_64"};

// Events told apart by their fields: the i-th of a run is different from its neighbours.
AnalyticsEvent numbered(int i) {
  ToolRun run;
  run.tool = static_cast<UsageTool>(i % 5);
  run.outcome = static_cast<UsageOutcome>((i / 5) % 4);
  run.redaction = (i / 20) % 2 == 1;
  run.files = static_cast<FilesBucket>((i / 40) % 4);
  if (i % 3 != 0) run.pages = static_cast<PagesBucket>(i % 4);
  run.duration = static_cast<DurationBucket>((i / 7) % 4);
  return run;
}

std::vector<AnalyticsEvent> numbered_range(int from, int to) {
  std::vector<AnalyticsEvent> events;
  for (int i = from; i < to; ++i) events.push_back(numbered(i));
  return events;
}

std::vector<RecordedRequest> posts_to(const LoopbackServer& server, const std::string& path = "/v1/events") {
  std::vector<RecordedRequest> out;
  for (auto& r : server.requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

struct Usage {
  explicit Usage(const LoopbackServer& server, Prefs consent = {true, true})
      : analytics(dir / "analytics.json", server.url("/v1/events"), kApp, consent) {}
  testing::TempDir dir;
  Analytics analytics;
};

TEST(UsagePosts, OneHundredTwentyEventsGoAsFiftyFiftyAndTwentyWithExactBodies) {
  LoopbackServer server;
  server.record_posts("/v1/events");
  Usage usage(server);
  for (int i = 0; i < 120; ++i) usage.analytics.record(numbered(i));
  usage.analytics.flush(usage_client());

  const auto posts = posts_to(server);
  ASSERT_EQ(posts.size(), 3u);
  const std::pair<int, int> slices[] = {{0, 50}, {50, 100}, {100, 120}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posts[i].method, "POST");
    EXPECT_EQ(posts[i].body, batch_text(kApp, numbered_range(slices[i].first, slices[i].second)));
    EXPECT_EQ(posts[i].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[i].header("User-Agent"), "keslo-pdf-tools");
    EXPECT_FALSE(posts[i].has_header("Expect"));
  }
  EXPECT_EQ(server.requests().size(), 3u);

  // Nothing is left for the next flush.
  usage.analytics.flush(usage_client());
  EXPECT_EQ(posts_to(server).size(), 3u);
}

TEST(UsagePosts, AFailedBatchIsLostAndTheRestWaitsForTheNextFlush) {
  struct Case {
    int second_answer;
    bool goes_on;
  };
  // Only 400-599 is a failure; a redirect is not followed, and counts as sent.
  const Case cases[] = {{200, true}, {204, true}, {302, true}, {399, true}, {400, false},
                        {404, false}, {500, false}, {599, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_answer);
    LoopbackServer server;
    server.record_posts("/v1/events", [&c](std::size_t index, httplib::Response& res) {
      if (index == 1 && c.second_answer == 302) return res.set_redirect("/elsewhere", 302);
      res.status = index == 1 ? c.second_answer : 200;
    });
    server.record_posts("/elsewhere");
    Usage usage(server);
    for (int i = 0; i < 120; ++i) usage.analytics.record(numbered(i));
    usage.analytics.flush(usage_client());
    EXPECT_EQ(posts_to(server).size(), c.goes_on ? 3u : 2u);

    // The failed batch is never sent again; the 20 behind it go with the next flush.
    usage.analytics.flush(usage_client());
    const auto posts = posts_to(server);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2].body, batch_text(kApp, numbered_range(100, 120)));
    EXPECT_TRUE(posts_to(server, "/elsewhere").empty());
  }
}

TEST(UsagePosts, EventsRecordedWithoutConsentAreGoneAndConsentWithdrawnSendsNothing) {
  LoopbackServer server;
  server.record_posts("/v1/events");
  Usage usage(server, {false, false});
  usage.analytics.record(AppStarted{});
  usage.analytics.record(numbered(1));
  ASSERT_TRUE(usage.analytics.set_enabled(true));
  usage.analytics.flush(usage_client());
  EXPECT_TRUE(server.requests().empty());

  usage.analytics.record(numbered(2));
  usage.analytics.flush(usage_client());
  ASSERT_EQ(posts_to(server).size(), 1u);
  EXPECT_EQ(posts_to(server)[0].body, batch_text(kApp, {numbered(2)}));

  // Queued, then withdrawn: none of it is ever sent, not even after agreeing again.
  for (int i = 0; i < 70; ++i) usage.analytics.record(numbered(i));
  ASSERT_TRUE(usage.analytics.set_enabled(false));
  usage.analytics.flush(usage_client());
  ASSERT_TRUE(usage.analytics.set_enabled(true));
  usage.analytics.flush(usage_client());
  EXPECT_EQ(posts_to(server).size(), 1u);
}

TEST(UsagePosts, RecordingGoesOnWhileARequestHangsAndTheQueueKeepsTheNewest) {
  LoopbackServer server;
  Gate gate;
  server.record_posts("/v1/events", [&gate](std::size_t index, httplib::Response& res) {
    if (index == 0) gate.arrive_and_wait();
    res.status = 200;
  });
  Usage usage(server);
  usage.analytics.record(AppStarted{});
  std::thread flush([&] { usage.analytics.flush(usage_client()); });
  ASSERT_TRUE(gate.wait_reached());

  // The request is held at the gate: recording, the status and an answer all complete first.
  for (int i = 0; i < 600; ++i) usage.analytics.record(numbered(i));
  EXPECT_EQ(usage.analytics.status(), (AnalyticsStatus{true, true, true}));
  EXPECT_EQ(posts_to(server).size(), 1u);

  gate.open();
  flush.join();
  const auto posts = posts_to(server);
  ASSERT_EQ(posts.size(), 11u);
  // At 500 the oldest went: what follows the held batch is events 100 to 599.
  for (std::size_t i = 1; i < posts.size(); ++i) {
    const int from = 100 + static_cast<int>(i - 1) * 50;
    EXPECT_EQ(posts[i].body, batch_text(kApp, numbered_range(from, from + 50))) << i;
  }
}

TEST(UsagePosts, SentOverHttpsTrustedThroughTheTestCa) {
  testing::TestCa ca;
  LoopbackServer server(&ca);
  server.record_posts("/v1/events");
  ASSERT_EQ(::setenv("VRM_TEST_CA_FILE", ca.ca_file().c_str(), 1), 0);
  Usage usage(server);
  usage.analytics.record(AppStarted{});
  usage.analytics.flush(usage_client());
  ::unsetenv("VRM_TEST_CA_FILE");
  ASSERT_EQ(posts_to(server).size(), 1u);
  EXPECT_EQ(posts_to(server)[0].body, batch_text(kApp, {AppStarted{}}));
}

}  // namespace
}  // namespace keslo
