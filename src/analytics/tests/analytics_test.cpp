// The usage-data state without a network: the status and the user's answer, the limits a
// flush gives its requests, and the heartbeat's schedule. The requests themselves go to a real
// server in usage_post_test.cpp.
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const AppInfo kApp{"0.3.2", "linux", "x86_64"};
// Plain text: the heartbeat thread of a test outlives it and must find no destroyed string.
constexpr const char* kEndpoint = "http://127.0.0.1:9/v1/events";

// A client whose requests are answered by a function of the test; every flush and request
// is noted.
struct FakeServer {
  struct Request {
    std::string body;
    PostLimits limits;
  };
  std::mutex mutex;  // guards everything below
  std::vector<Clock::time_point> flushes;  // when each flush built its client
  std::vector<Request> requests;
  std::function<Result<long>(std::size_t index)> answer = [](std::size_t) -> Result<long> { return 200L; };
  std::function<void(std::size_t flush)> on_build = [](std::size_t) {};
  bool buildable = true;

  std::size_t events_sent() {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& r : requests) n += nlohmann::json::parse(r.body)["events"].size();
    return n;
  }
};

UsageClient client_of(const std::shared_ptr<FakeServer>& server) {
  return [server](const std::string& endpoint) -> std::optional<BatchPost> {
    EXPECT_EQ(endpoint, kEndpoint);
    std::size_t flush;
    {
      std::lock_guard lock(server->mutex);
      flush = server->flushes.size();
      server->flushes.push_back(Clock::now());
      if (!server->buildable) return std::nullopt;
    }
    server->on_build(flush);
    return [server](const std::string& body, const PostLimits& limits) -> Result<long> {
      std::size_t index;
      {
        std::lock_guard lock(server->mutex);
        index = server->requests.size();
        server->requests.push_back({body, limits});
      }
      return server->answer(index);
    };
  };
}

AnalyticsEvent run_of(std::uint64_t active_ms) {
  ToolRun run;
  run.duration = duration_bucket(active_ms);
  return run;
}

TEST(AnalyticsStatus, AvailableNeedsEndpointAndAppInformationAndEnabledNeedsBoth) {
  struct Case {
    bool endpoint;
    bool app;
    Prefs consent;
    const char* expected;
  };
  const Case cases[] = {
      {true, true, {false, false}, R"({"available":true,"enabled":false,"asked":false})"},
      {true, true, {true, true}, R"({"available":true,"enabled":true,"asked":true})"},
      {true, true, {false, true}, R"({"available":true,"enabled":false,"asked":true})"},
      {false, true, {true, true}, R"({"available":false,"enabled":false,"asked":true})"},
      {true, false, {true, false}, R"({"available":false,"enabled":false,"asked":false})"},
  };
  for (const Case& c : cases) {
    Analytics analytics("/nonexistent/analytics.json", c.endpoint ? std::optional<std::string>(kEndpoint) : std::nullopt,
                        c.app ? std::optional(kApp) : std::nullopt, c.consent);
    EXPECT_EQ(analytics_status_json(analytics.status()).dump(), c.expected);
  }
}

TEST(AnalyticsStatus, AnAnswerIsStoredAndAFailedWriteKeepsItInForce) {
  testing::TempDir dir;
  auto server = std::make_shared<FakeServer>();
  Analytics analytics(dir / "analytics.json", kEndpoint, kApp, {true, true});
  analytics.record(AppStarted{});

  auto off = analytics.set_enabled(false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(analytics_status_json(*off).dump(), R"({"available":true,"enabled":false,"asked":true})");
  EXPECT_EQ(testing::read_file(dir / "analytics.json"), R"({"enabled":false,"asked":true})");

  // The file cannot be written (a folder in its place: refused even for root); the answer
  // holds until the app quits.
  std::filesystem::remove(dir / "analytics.json");
  std::filesystem::create_directory(dir / "analytics.json");
  auto on = analytics.set_enabled(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), "Can't save the setting: Is a directory");
  EXPECT_EQ(analytics.status(), (AnalyticsStatus{true, true, true}));
  analytics.record(AppStarted{});
  analytics.flush(client_of(server));
  EXPECT_EQ(server->events_sent(), 1u);

  // Without an endpoint the answer is still stored.
  Analytics unavailable(dir / "other.json", std::nullopt, kApp, {});
  auto stored = unavailable.set_enabled(true);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (AnalyticsStatus{false, false, true}));
  EXPECT_EQ(testing::read_file(dir / "other.json"), R"({"enabled":true,"asked":true})");
}

TEST(AnalyticsFlush, LimitsAreCutToTheDeadlineAndNoBatchIsTakenAfterIt) {
  auto server = std::make_shared<FakeServer>();
  Analytics analytics("/nonexistent/analytics.json", kEndpoint, kApp, {true, true});
  for (int i = 0; i < 120; ++i) analytics.record(run_of(0));

  // No client to be had: the queue is left as it is.
  server->buildable = false;
  analytics.flush(client_of(server));
  EXPECT_TRUE(server->requests.empty());
  server->buildable = true;

  // A deadline that has passed sends nothing, and a limit of 0 is never handed on.
  analytics.flush(client_of(server), Clock::now() - 1ms);
  EXPECT_TRUE(server->requests.empty());

  // The first request outlasts the deadline: no second batch is taken.
  const auto deadline = Clock::now() + 1s;
  server->answer = [deadline](std::size_t) -> Result<long> {
    std::this_thread::sleep_until(deadline + 20ms);
    return 200L;
  };
  analytics.flush(client_of(server), deadline);
  ASSERT_EQ(server->requests.size(), 1u);
  EXPECT_GT(server->requests[0].limits.whole, 0ms);
  EXPECT_LE(server->requests[0].limits.whole, 1000ms);
  EXPECT_LE(server->requests[0].limits.connect, 1000ms);

  // Without a deadline: the full limits, and the 70 left go in two batches.
  server->answer = [](std::size_t) -> Result<long> { return 200L; };
  analytics.flush(client_of(server));
  ASSERT_EQ(server->requests.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(server->requests[i].limits.connect, 10'000ms);
    EXPECT_EQ(server->requests[i].limits.whole, 20'000ms);
  }
  EXPECT_EQ(server->events_sent(), 120u);
}

TEST(AnalyticsHeartbeat, FirstTickAtOnceAndMissedTicksCaughtUpBackToBack) {
  constexpr auto interval = 1000ms;
  auto server = std::make_shared<FakeServer>();
  // The first flush outlasts two and a half intervals.
  server->on_build = [](std::size_t flush) {
    if (flush == 0) std::this_thread::sleep_for(2500ms);
  };
  auto analytics = std::make_shared<Analytics>("/nonexistent/analytics.json", kEndpoint, kApp, Prefs{true, true});
  const auto spawned = Clock::now();
  spawn_analytics_heartbeat(analytics, client_of(server), interval);

  const auto give_up = Clock::now() + 20s;
  while (Clock::now() < give_up) {
    {
      std::lock_guard lock(server->mutex);
      if (server->flushes.size() >= 4) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::lock_guard lock(server->mutex);
  ASSERT_GE(server->flushes.size(), 4u);
  const auto& f = server->flushes;
  EXPECT_LT(f[0] - spawned, interval / 2);
  // The ticks at 1 s and 2 s were missed: both run as soon as the long flush ends, before the
  // tick at 3 s; the flush after them waits for that tick.
  EXPECT_GE(f[1] - f[0], 2500ms);
  EXPECT_LT(f[2] - f[0], 3000ms);
  EXPECT_GE(f[3] - f[0], 3000ms - 50ms);
}

}  // namespace
}  // namespace keslo
