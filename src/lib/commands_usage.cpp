// The usage-data commands: the consent as the page shows it, and the user's answer.
#include "analytics/analytics.h"
#include "lib/command_support.h"
#include "shared/shared.h"

namespace keslo {

void register_usage_commands(Dispatcher& d, App& app) {
  d.add_inline("analytics_status", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(shared, managed_state<Shared>(app, args, "shared"));
    // The analytics object may be absent, so both commands test it before use and reject with the
    // same sentence.
    if (!shared->analytics) return error("Usage data isn't available");
    return analytics_status_json(shared->analytics->status());
  });
  d.add_inline("set_analytics", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(shared, managed_state<Shared>(app, args, "shared"));
    KESLO_TAKE(enabled, args.boolean("enabled"));
    if (!shared->analytics) return error("Usage data isn't available");
    // The answer comes from the status that set_enabled returns, not from the flag the page sent,
    // so the page reads the same JSON shape as from analytics_status.
    KESLO_TAKE(status, shared->analytics->set_enabled(enabled));
    return analytics_status_json(status);
  });
}

}  // namespace keslo
