/*
 * Turns arbitrary text into a single path component. The input is first made valid UTF-8, then
 * split into code points so that forbidden characters can be swapped for underscores without
 * cutting a multi-byte sequence. Trimming, the length cap and the patches for device names, a
 * leading dot and an empty result follow in that order, because each works on what the step before
 * it left.
 */
#include "tools/split/sanitize_file_name.h"

#include <array>
#include <vector>

#include "model/unicode.h"

namespace keslo {

namespace {

constexpr std::size_t kMaxChars = 120;

// Splits valid UTF-8 into its code points, each kept as its own bytes.
std::vector<std::string> code_points(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length: E2 is below F0 and so means three bytes. This holds
    // only for valid UTF-8.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool replaced(const std::string& cp) {
  if (cp.size() == 1) {
    unsigned char c = static_cast<unsigned char>(cp[0]);
    return c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(cp[0]) != std::string_view::npos;
  }
  // U+0080..U+009F are C2 80..C2 9F.
  return cp.size() == 2 && static_cast<unsigned char>(cp[0]) == 0xC2 &&
         static_cast<unsigned char>(cp[1]) <= 0x9F;
}

void strip_trailing_dots_and_spaces(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

bool is_reserved_device_name(std::string_view base) {
  std::string lower = ascii_lower(base);
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto name : kPlain) {
    if (lower == name) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string name;
  for (const auto& cp : code_points(utf8_lossy(text))) name += replaced(cp) ? std::string("_") : cp;

  name = std::string(trim_unicode(name));
  strip_trailing_dots_and_spaces(name);

  auto cps = code_points(name);
  if (cps.size() > kMaxChars) {
    name.clear();
    for (std::size_t i = 0; i < kMaxChars; ++i) name += cps[i];
    // The cut can leave a dot or space at the end that used to sit inside the name.
    strip_trailing_dots_and_spaces(name);
  }

  if (is_reserved_device_name(std::string_view(name).substr(0, name.find('.')))) name += "_";
  if (!name.empty() && name[0] == '.') name[0] = '_';
  // A title of "..." was stripped to nothing above and ends up here, not as an underscore.
  if (name.empty()) name = "part";
  return name;
}

}  // namespace keslo
