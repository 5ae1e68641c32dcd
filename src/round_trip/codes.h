#pragma once
// Round-trip codes such as "PAN_12" or "Client_B": the kind words, finding codes in any text as
// an AI answer may write them (another case, a space or hyphen for the underscore, a plural
// "s"), and the code map of a matter's entries.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace re2 {
class RE2;
}

namespace keslo {

// The 19 kind words in table order; `Client` takes letters, every other kind digits.
extern const std::vector<std::string_view> kCodeKinds;

// The pattern: the kind words longest first (equal lengths in byte order), case-insensitive, a
// separator of up to three of " ", "_", "-", "\", and a suffix of 1-3 letters or 1-5 digits.
std::string code_pattern_text();
// The compiled pattern, built once on first use and shared by every thread.
const re2::RE2& build_code_regex();

struct FoundCode {
  std::vector<std::string> candidates;  // the code; then, for a plural, the code without its "s"
  std::size_t start = 0;                // byte offsets of the match in the searched text
  std::size_t end = 0;
};

// Every accepted code in order of position.
std::vector<FoundCode> find_codes(std::string_view text);

using CodeMap = std::unordered_map<std::string, std::string>;  // code -> value

// Every element of `entries` that is an object with a text `code` and a text `value`; a later
// code replaces an earlier one. Anything but an array gives an empty map.
CodeMap entries_to_code_map(const nlohmann::json& entries);

}  // namespace keslo
