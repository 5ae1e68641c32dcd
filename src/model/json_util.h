#pragma once
// Helpers for the two JSON shapes of our records.
//
// * Value form: `nlohmann::json` objects (keys sorted) - snapshots, events, requests, the
//   settings object.
// * Text form: `nlohmann::ordered_json` objects filled field by field (declaration order) - the
//   queue file. `dump_compact` turns either into the compact text we store.
//
// The readers here work on `nlohmann::json` values and refuse every silent conversion that
// nlohmann would make (-1 as u32, 2.0 as an integer, a string as a number).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result.h"

namespace keslo {

using ordered_json = nlohmann::ordered_json;

// Put one key into an object under construction, replacing any earlier value.
void json_put_bool(nlohmann::json& obj, std::string_view key, bool value);
void json_put_string(nlohmann::json& obj, std::string_view key, std::string_view value);
void json_put_strings(nlohmann::json& obj, std::string_view key, const std::vector<std::string>& values);

// A JSON array of the texts, in order, in either form.
template <class J>
J strings_to(const std::vector<std::string>& values) {
  J arr = J::array();
  for (const auto& v : values) arr.push_back(v);
  return arr;
}
nlohmann::json strings_to_value(const std::vector<std::string>& values);

// A list of texts from an array whose every element is a string; anything else is an error.
Result<std::vector<std::string>> strings_from_value(const nlohmann::json& value);

// Typed readers with the reader's one-line error text.
Result<bool> bool_from_value(const nlohmann::json& value);
Result<std::string> string_from_value(const nlohmann::json& value);
// A JSON integer in 0..max; fractions, exponents (also 2.0), negatives and other kinds refused.
Result<std::uint64_t> unsigned_from_value(const nlohmann::json& value, std::uint64_t max,
                                          std::string_view expected /* "u32", "u8", ... */);
// Exactly one of `names` (case counts); the index into `names`.
Result<std::size_t> name_from_value(const nlohmann::json& value, const std::vector<std::string_view>& names);

// A JSON integer that is not negative (not a float, even 2.0), for lenient readers of a worker's
// extras; none for anything else.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);
// The member `key` of an object as json_unsigned; none for a missing object or member.
std::optional<std::uint64_t> json_unsigned_member(const nlohmann::json* object, std::string_view key);

// serde-style description of a value for error texts: "integer `-1`", "string \"x\"", "null", ...
std::string describe_json(const nlohmann::json& value);
std::string unknown_variant_error(std::string_view found, const std::vector<std::string_view>& names);

// Compact text (no whitespace). Floats in shortest round-trip form with "." or an exponent,
// non-finite floats as null. Never throws: text that is not valid UTF-8 (which the callers keep
// out of paths beforehand) is written with U+FFFD.
std::string dump_compact(const nlohmann::json& value);
std::string dump_compact(const ordered_json& value);

// The error every writer gives for a path that is not UTF-8 text.
inline constexpr std::string_view kInvalidUtf8PathError = "path contains invalid UTF-8 characters";

}  // namespace keslo
