#pragma once
// The usage-data consent, "analytics.json" in the data folder: whether the user agreed, and
// whether the user has answered at all (until then the page asks).

#include <filesystem>
#include <string>
#include <string_view>

#include "model/result.h"

namespace keslo {

struct Prefs {
  bool enabled = false;
  bool asked = false;
  bool operator==(const Prefs&) const = default;
};

// One object with "enabled" and "asked", each once and boolean (other keys ignored), or the
// array [enabled, asked], with nothing but white space after it. Anything else, a torn write
// included, reads as not enabled and not asked, so the user is asked again.
Prefs read_prefs(std::string_view text);

// The file read as above; a missing or unreadable file is not enabled and not asked.
Prefs load_prefs(const std::filesystem::path& file);

// The compact text with the keys in this order: {"enabled":false,"asked":true}.
std::string prefs_text(const Prefs& prefs);

// Rewrites the file in place (created mode 0600, or truncated). Fails with the system's text.
Status write_prefs(const std::filesystem::path& file, const Prefs& prefs);

}  // namespace keslo
