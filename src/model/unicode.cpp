/*
 * Steps through UTF-8 text one code point at a time. Trimming, counting, validation and lossy
 * conversion share one strict decoder and differ in what they do when it returns 0: validation
 * stops, trimming keeps the invalid bytes as content, lossy conversion replaces the whole invalid
 * subpart, and counting moves on by one byte. Lower-casing works on plain bytes and needs no
 * decoding.
 */
#include "model/unicode.h"

namespace keslo {
namespace {

// Decodes one code point at text[i]. Returns the sequence length; 0 when the bytes at i do not
// start a valid sequence, with `bad` set to the length of the maximal invalid subpart (>= 1).
std::size_t decode(std::string_view text, std::size_t i, char32_t& out, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  bad = 1;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // After E0 a second byte below A0 would encode a value under U+0800, which fits in two bytes.
    // The F0 bound below does the same for U+10000, and the F4 bound stops at U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= text.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(text[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The byte that failed is not counted: in E2 82 41 the mismatch is at k = 2, so bad is 2 and
      // the next step starts at 41.
      bad = k;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode(text, start, c, bad);
    // c is set only when n is nonzero, so the length is tested first.
    if (n == 0 || !is_unicode_white_space(c)) break;
    start += n;
  }
  // Walk forward to find the end of the last non-space code point.
  std::size_t end = start, i = start;
  while (i < text.size()) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode(text, i, c, bad);
    if (n == 0) {
      i += bad;
      end = i;
    } else {
      i += n;
      if (!is_unicode_white_space(c)) end = i;
    }
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode(text, i, c, bad);
    // A cut-off E2 82 counts as two here, while utf8_lossy turns it into one U+FFFD.
    i += n ? n : 1;
  }
  return count;
}

std::size_t decode_code_point(std::string_view text, std::size_t i, char32_t& out) {
  std::size_t bad;
  return decode(text, i, out, bad);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode(bytes, i, c, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode(bytes, i, c, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace keslo
