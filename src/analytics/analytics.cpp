#include "analytics/analytics.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace keslo {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

nlohmann::ordered_json analytics_status_json(const AnalyticsStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["available"] = status.available;
  out["enabled"] = status.enabled;
  out["asked"] = status.asked;
  return out;
}

Analytics::Analytics(std::filesystem::path consent_file, std::optional<std::string> endpoint,
                     std::optional<AppInfo> app, Prefs consent)
    : consent_file_(std::move(consent_file)),
      endpoint_(std::move(endpoint)),
      app_(std::move(app)),
      enabled_(consent.enabled),
      asked_(consent.asked) {}

void Analytics::record(const AnalyticsEvent& event) {
  if (!available()) return;
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  if (queue_.size() >= kQueueLimit) queue_.pop_front();
  queue_.push_back(event);
}

AnalyticsStatus Analytics::status() const {
  std::lock_guard lock(mutex_);
  return {available(), available() && enabled_, asked_};
}

Result<AnalyticsStatus> Analytics::set_enabled(bool enabled) {
  Status written;
  {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    asked_ = true;
    if (!enabled) queue_.clear();
    // Written under the lock, so that two answers given one after the other are stored in
    // the order they were given.
    written = write_prefs(consent_file_, Prefs{enabled, true});
  }
  if (!written) return error("Can't save the setting: " + written.error());
  return status();
}

std::vector<AnalyticsEvent> Analytics::take_batch() {
  std::lock_guard lock(mutex_);
  if (!enabled_) {
    queue_.clear();
    return {};
  }
  const std::size_t n = std::min(queue_.size(), kBatchLimit);
  std::vector<AnalyticsEvent> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  return batch;
}

void Analytics::flush(const UsageClient& client, std::optional<Clock::time_point> deadline) {
  if (!endpoint_) return;
  // The limits of the next request, or none once the deadline leaves less than 1 ms: the HTTP
  // client reads a limit of 0 as no limit at all.
  auto limits_now = [&deadline]() -> std::optional<PostLimits> {
    PostLimits limits{kConnectLimit, kRequestLimit};
    if (!deadline) return limits;
    const milliseconds left = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
    if (left < milliseconds(1)) return std::nullopt;
    return PostLimits{std::min(limits.connect, left), std::min(limits.whole, left)};
  };
  if (!limits_now()) return;
  std::optional<BatchPost> post = client(*endpoint_);
  if (!post) return;

  while (true) {
    const std::optional<PostLimits> limits = limits_now();
    if (!limits) return;
    const std::vector<AnalyticsEvent> batch = take_batch();
    if (batch.empty() || !app_) return;
    const Result<long> answer = (*post)(batch_text(*app_, batch), *limits);
    if (!answer || (*answer >= 400 && *answer <= 599)) return;  // this batch is lost; the rest waits
  }
}

void flush_before_exit(Analytics& analytics, const UsageClient& client) {
  analytics.flush(client, Clock::now() + kExitFlushLimit);
}

void spawn_analytics_heartbeat(std::shared_ptr<Analytics> analytics, UsageClient client, milliseconds interval) {
  auto beat = [analytics = std::move(analytics), client = std::move(client), interval] {
    // Ticks keep their own schedule: a flush that outlasts several intervals is followed by
    // one flush for each tick it missed, back to back.
    Clock::time_point tick = Clock::now();
    while (true) {
      std::this_thread::sleep_until(tick);
      try {
        analytics->flush(client);
      } catch (const std::exception&) {
        // A flush that could not finish loses at most its batch; the next tick tries again.
      }
      tick += interval;
    }
  };
  try {
    std::thread(std::move(beat)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: start-up goes on, and usage data waits for the exit's flush.
  }
}

}  // namespace keslo
