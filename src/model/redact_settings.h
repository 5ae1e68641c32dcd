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
  // Puts the 13 keys into `obj`: a value-form object (nlohmann::json, keys sorted) or a
  // text-form one (ordered_json, declaration order).
  template <class J>
  void write(J& obj) const;
  // The value form.
  nlohmann::json to_value() const;
  // Terms trimmed of Unicode white space; those with fewer than 2 code points dropped; order
  // and duplicates kept.
  void normalize_terms();
  // Checked by the OCR and extract `start`; defined by the redaction module in its own file
  // (it needs the name-model folder), not with the record.
  Status validate() const;
};

// Puts "redact" with the settings' object into an object under construction of either form
// (replacing an earlier value).
template <class J>
void put_redact_settings(J& obj, const RedactSettings& settings) {
  J redact = J::object();
  settings.write(redact);
  obj["redact"] = std::move(redact);
}

}  // namespace keslo
