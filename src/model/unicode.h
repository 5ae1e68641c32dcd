#pragma once
// Small UTF-8 helpers shared by the records: the Unicode White_Space trim, code point counts,
// validity checks and lossy decoding. None of them depends on the process locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace keslo {

// True for the 25 code points with the Unicode White_Space property (not Python's isspace,
// which also counts U+001C..U+001F).
bool is_unicode_white_space(char32_t c);

// The text without White_Space at both ends. Invalid UTF-8 is never trimmed away.
std::string_view trim_unicode(std::string_view text);

// True when the text is only White_Space (or empty).
bool is_blank(std::string_view text);

// Number of code points; every byte of an invalid sequence counts as one.
std::size_t code_point_count(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The code point that starts at text[i] (i < size) in `out`, and its length in bytes; 0 when
// the byte at i does not start a valid sequence (callers take that one byte as a character).
std::size_t decode_code_point(std::string_view text, std::size_t i, char32_t& out);

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace keslo
