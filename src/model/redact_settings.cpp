/*
 * Moves redaction settings between JSON and the struct. The position of a key in kFields ties the
 * reading side together: from_value finds an object's values by key and an array's by position,
 * then hands both to read_field under the same index. The first field that fails ends the read
 * with its error, so the caller gets no half-read record. Writing takes style and level names from
 * the tables the reader matches against. Trimming terms is a separate step that from_value leaves
 * to the caller.
 */
#include "model/redact_settings.h"

#include <array>

#include "model/unicode.h"

namespace keslo {
namespace {

// A name's position is its enumerator's number, since read_enum and name_of cast between the two
// without a check. Reordering the enum means reordering this table: "codes" sits at 1, the value
// of RedactStyle::codes.
const std::vector<std::string_view> kStyleNames = {"tags", "codes"};
const std::vector<std::string_view> kLevelNames = {"keep", "partial", "full"};

// The index is also the case number in read_field: 0 to 4 have their own cases, 5 to 12 are
// levels. A key inserted in the middle shifts both that switch and the offset in level_field.
const std::vector<std::string_view> kFields = {"enabled", "style", "matter", "terms", "findNames",
                                               "names",   "account", "card", "govId", "email",
                                               "phone",   "dob",   "address"};

// A style or level: its name, or an object whose one key is the name and whose value is null
// or an empty object.
Result<std::size_t> unit_variant(const nlohmann::json& value, const std::vector<std::string_view>& names) {
  if (value.is_object()) {
    // Exactly one key is needed before begin() may be dereferenced; an empty object is refused
    // here too.
    if (value.size() != 1) return error("invalid type: map, expected a single variant name");
    const auto it = value.begin();
    const std::string& key = it.key();
    const nlohmann::json& inner = it.value();
    if (!(inner.is_null() || (inner.is_object() && inner.empty())))
      return error("invalid type: " + describe_json(inner) + ", expected unit variant");
    // The key is wrapped as a JSON string so that {"codes": null} takes the same lookup, with the
    // same errors, as plain "codes".
    return name_from_value(nlohmann::json(key), names);
  }
  return name_from_value(value, names);
}

// The field is assigned only after the name matched; on an error it keeps its earlier value.
template <class E>
Status read_enum(const nlohmann::json& v, E& field, const std::vector<std::string_view>& names) {
  auto i = unit_variant(v, names);
  if (!i) return error(i.error());
  field = static_cast<E>(*i);
  return {};
}

// Valid for i from 5 ("names") to 12 ("address"); a smaller i would wrap around in the unsigned
// subtraction. The pointer leads into `s`, not into the local array.
RedactLevel* level_field(RedactSettings& s, std::size_t i) {
  std::array<RedactLevel*, 8> levels = {&s.names, &s.account, &s.card,  &s.govId,
                                        &s.email, &s.phone,   &s.dob,   &s.address};
  return levels[i - 5];
}

Status read_field(RedactSettings& s, std::size_t i, const nlohmann::json& v) {
  switch (i) {
    case 0: {
      auto b = bool_from_value(v);
      if (!b) return error(b.error());
      s.enabled = *b;
      return {};
    }
    case 1: return read_enum(v, s.style, kStyleNames);
    case 2: {
      auto t = string_from_value(v);
      if (!t) return error(t.error());
      s.matter = std::move(*t);
      return {};
    }
    case 3: {
      auto t = strings_from_value(v);
      if (!t) return error(t.error());
      s.terms = std::move(*t);
      return {};
    }
    case 4: {
      auto b = bool_from_value(v);
      if (!b) return error(b.error());
      s.findNames = *b;
      return {};
    }
    default: return read_enum(v, *level_field(s, i), kLevelNames);
  }
}

}  // namespace

std::string_view name_of(RedactStyle style) { return kStyleNames[static_cast<std::size_t>(style)]; }
std::string_view name_of(RedactLevel level) { return kLevelNames[static_cast<std::size_t>(level)]; }

Result<RedactSettings> RedactSettings::from_value(const nlohmann::json& value) {
  RedactSettings s;
  if (value.is_array()) {
    if (value.size() > kFields.size())
      return error("invalid length " + std::to_string(value.size()) + ", expected struct RedactSettings with 13 elements");
    // Values missing at the end, even all of them, leave the defaults in place.
    for (std::size_t i = 0; i < value.size(); ++i) {
      Status st = read_field(s, i, value[i]);
      if (!st) return error(st.error());
    }
    return s;
  }
  if (!value.is_object()) return error("invalid type: " + describe_json(value) + ", expected struct RedactSettings");
  // Walks the known keys, not the input, so with two bad fields the error is that of the one
  // earlier in kFields.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto it = value.find(std::string(kFields[i]));
    if (it == value.end()) continue;
    Status st = read_field(s, i, *it);
    if (!st) return error(st.error());
  }
  return s;
}

template <class J>
void RedactSettings::write(J& obj) const {
  // The order of these assignments is the key order of the ordered_json form.
  obj["enabled"] = enabled;
  obj["style"] = std::string(name_of(style));
  obj["matter"] = matter;
  obj["terms"] = strings_to<J>(terms);
  obj["findNames"] = findNames;
  obj["names"] = std::string(name_of(names));
  obj["account"] = std::string(name_of(account));
  obj["card"] = std::string(name_of(card));
  obj["govId"] = std::string(name_of(govId));
  obj["email"] = std::string(name_of(email));
  obj["phone"] = std::string(name_of(phone));
  obj["dob"] = std::string(name_of(dob));
  obj["address"] = std::string(name_of(address));
}
// The template body is visible only in this source file, so both forms used elsewhere must be
// instantiated here or they fail to link.
template void RedactSettings::write(nlohmann::json&) const;
template void RedactSettings::write(ordered_json&) const;

nlohmann::json RedactSettings::to_value() const {
  nlohmann::json obj = nlohmann::json::object();
  write(obj);
  return obj;
}

void RedactSettings::normalize_terms() {
  std::vector<std::string> kept;
  for (const auto& term : terms) {
    std::string_view t = trim_unicode(term);
    // The length is taken after trimming: " A " becomes "A", one code point, and is dropped, while
    // " Al " is kept as "Al". emplace_back copies the text out of the view before `terms` is
    // replaced.
    if (code_point_count(t) >= 2) kept.emplace_back(t);
  }
  terms = std::move(kept);
}

}  // namespace keslo
