#pragma once
// The update manifest ("latest.json") and the record of an update it announces:
//   {"version":"0.3.3","notes":"…","pub_date":"…",
//    "platforms":{"linux-x86_64":{"url":"https://…/….tar.zst","signature":"<base64 of the .minisig file>"}}}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace keslo {

// An update found by a check: what the page is told, and what the install needs.
struct UpdateRecord {
  std::string version;          // the new version, as the manifest writes it
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::string url;              // the package
  std::string signature;        // the manifest's text: base64 of the whole .minisig file
};

// The largest manifest the check reads.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// True for an "https://" address with a host; with `allow_loopback_http` (test builds) also
// for "http://127.0.0.1" with a port or a path.
bool is_allowed_address(std::string_view url, bool allow_loopback_http);

// Reads a manifest against the running version. None when the announced version is not newer
// (whatever its platform entries hold); otherwise this platform's package. Fails with the
// check's sentence: "The update information can't be read: {}" or "There's no update package
// for this system".
Result<std::optional<UpdateRecord>> read_update_manifest(std::string_view text, std::string_view current_version,
                                                         bool allow_loopback_http);

}  // namespace keslo
