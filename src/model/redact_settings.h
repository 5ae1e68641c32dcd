#pragma once
// The redaction settings the OCR and extract tools carry under the key "redact".
// Member names are the JSON keys; both JSON forms hold the 13 keys in declaration order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/result.h"

namespace keslo {

enum class RedactStyle : std::uint8_t { tags, codes };
enum class RedactLevel : std::uint8_t { keep, partial, full };

std::string_view name_of(RedactStyle style);
std::string_view name_of(RedactLevel level);

struct RedactSettings {
  bool enabled = false;
  RedactStyle style = RedactStyle::tags;
  std::string matter;                 // id of a saved matter; empty for none
  std::vector<std::string> terms;     // the user's own names and words
  bool findNames = false;
  RedactLevel names = RedactLevel::full;
  RedactLevel account = RedactLevel::full;
  RedactLevel card = RedactLevel::full;
  RedactLevel govId = RedactLevel::full;
  RedactLevel email = RedactLevel::full;
  RedactLevel phone = RedactLevel::full;
  RedactLevel dob = RedactLevel::full;
  RedactLevel address = RedactLevel::full;

  bool operator==(const RedactSettings&) const = default;

  // An object (missing keys take the defaults, unknown keys ignored) or an array of at most 13
  // values in key order. Style and levels by name, or as a one-key object {"codes": null}.
  static Result<RedactSettings> from_value(const nlohmann::json& value);
  // The value form (sorted object).
  nlohmann::json to_value() const;
  // The text form: puts "redact" with the 13 keys in order into a queue-file object.
  void write_json(ordered_json& obj) const;
  // Terms trimmed of Unicode white space; those with fewer than 2 code points dropped; order
  // and duplicates kept.
  void normalize_terms();
  // Checked by the OCR and extract `start`; defined by the redaction module in its own file
  // (it needs the name-model folder), not with the record.
  Status validate() const;
};

// Put "redact" with to_value into an object under construction (replacing an earlier value).
void put_redact_settings(nlohmann::json& obj, const RedactSettings& settings);
void put_redact_level(nlohmann::json& obj, std::string_view key, RedactLevel level);

}  // namespace keslo
