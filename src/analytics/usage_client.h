#pragma once
// The HTTP client that usage data is sent with: one per flush, no redirects followed, the
// user agent "keslo-pdf-tools".

#include "analytics/analytics.h"

namespace keslo {

UsageClient usage_client();

}  // namespace keslo
