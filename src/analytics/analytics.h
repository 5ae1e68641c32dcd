#pragma once
// Usage data: the consent, the bounded queue of events and the sender that posts them in
// batches. One `Analytics` per process, shared by `Shared`, every engine and the heartbeat.
//
// Lock order: an engine's mutex, then the analytics mutex (engines record while they hold
// theirs). The analytics mutex is never held across a request, only across the short write
// of the consent file.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "analytics/prefs.h"
#include "analytics/usage_event.h"
#include "model/result.h"

namespace keslo {

struct AnalyticsStatus {
  bool available = false;  // an endpoint and the app's information are both known
  bool enabled = false;    // available, and the user agreed
  bool asked = false;      // as stored
  bool operator==(const AnalyticsStatus&) const = default;
};

// {"available","enabled","asked"}, in this order.
nlohmann::ordered_json analytics_status_json(const AnalyticsStatus& status);

// The limits of one batch's request.
struct PostLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds whole;
};

// Sends one batch body (Content-Type application/json) and answers the answer's HTTP status,
// or an error when none came (connection, either time limit).
using BatchPost = std::function<Result<long>(const std::string& body, const PostLimits& limits)>;
// Builds the client of one flush for the endpoint; none when it cannot be built.
using UsageClient = std::function<std::optional<BatchPost>(const std::string& endpoint)>;

class Analytics {
 public:
  static constexpr std::size_t kQueueLimit = 500;
  static constexpr std::size_t kBatchLimit = 50;
  static constexpr std::chrono::milliseconds kConnectLimit{10'000};
  static constexpr std::chrono::milliseconds kRequestLimit{20'000};

  Analytics(std::filesystem::path consent_file, std::optional<std::string> endpoint, std::optional<AppInfo> app,
            Prefs consent);

  bool available() const { return endpoint_.has_value() && app_.has_value(); }

  // Queues one event while usage data is available and the user agrees; an event recorded
  // otherwise is gone. At the limit the oldest is dropped. Takes only this object's mutex and
  // never touches the network.
  void record(const AnalyticsEvent& event);

  AnalyticsStatus status() const;

  // The body of `set_analytics`: the choice is stored as answered, the queue emptied when it
  // is off, and the consent file rewritten while the lock is held. A failed write keeps the
  // change in memory and fails with "Can't save the setting: {}".
  Result<AnalyticsStatus> set_enabled(bool enabled);

  // Sends what is queued, 50 of the oldest events at a time, until the queue is empty, a batch
  // fails (it is lost; the rest waits) or the deadline comes. With a deadline every request's
  // limits are cut to the time left, and no batch is taken once it has passed.
  void flush(const UsageClient& client,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  // Up to `kBatchLimit` of the oldest events while enabled; otherwise the queue is emptied.
  std::vector<AnalyticsEvent> take_batch();

  const std::filesystem::path consent_file_;
  const std::optional<std::string> endpoint_;
  const std::optional<AppInfo> app_;
  mutable std::mutex mutex_;  // guards the queue and the two flags below
  std::deque<AnalyticsEvent> queue_;  // oldest first
  bool enabled_ = false;
  bool asked_ = false;
};

// The exit's flush: `flush` given at most 2 seconds from now, on the calling thread.
inline constexpr std::chrono::milliseconds kExitFlushLimit{2'000};
void flush_before_exit(Analytics& analytics, const UsageClient& client);

// A detached thread that never ends: a flush at once, then one every `interval`. Ticks missed
// while a flush ran are caught up back to back, one flush each.
inline constexpr std::chrono::milliseconds kHeartbeatInterval{60'000};
void spawn_analytics_heartbeat(std::shared_ptr<Analytics> analytics, UsageClient client,
                               std::chrono::milliseconds interval = kHeartbeatInterval);

}  // namespace keslo
