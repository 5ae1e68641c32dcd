#include "model/redact_settings.h"

#include <array>

#include "model/unicode.h"

namespace keslo {
namespace {

const std::vector<std::string_view> kStyleNames = {"tags", "codes"};
const std::vector<std::string_view> kLevelNames = {"keep", "partial", "full"};

const std::vector<std::string_view> kFields = {"enabled", "style", "matter", "terms", "findNames",
                                               "names",   "account", "card", "govId", "email",
                                               "phone",   "dob",   "address"};

// A style or level: its name, or an object whose one key is the name and whose value is null
// or an empty object.
Result<std::size_t> unit_variant(const nlohmann::json& value, const std::vector<std::string_view>& names) {
  if (value.is_object()) {
    if (value.size() != 1) return error("invalid type: map, expected a single variant name");
    const auto it = value.begin();
    const std::string& key = it.key();
    const nlohmann::json& inner = it.value();
    if (!(inner.is_null() || (inner.is_object() && inner.empty())))
      return error("invalid type: " + describe_json(inner) + ", expected unit variant");
    return name_from_value(nlohmann::json(key), names);
  }
  return name_from_value(value, names);
}

template <class E>
Status read_enum(const nlohmann::json& v, E& field, const std::vector<std::string_view>& names) {
  auto i = unit_variant(v, names);
  if (!i) return error(i.error());
  field = static_cast<E>(*i);
  return {};
}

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
    for (std::size_t i = 0; i < value.size(); ++i) {
      Status st = read_field(s, i, value[i]);
      if (!st) return error(st.error());
    }
    return s;
  }
  if (!value.is_object()) return error("invalid type: " + describe_json(value) + ", expected struct RedactSettings");
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto it = value.find(std::string(kFields[i]));
    if (it == value.end()) continue;
    Status st = read_field(s, i, *it);
    if (!st) return error(st.error());
  }
  return s;
}

nlohmann::json RedactSettings::to_value() const {
  nlohmann::json obj = nlohmann::json::object();
  json_put_bool(obj, "enabled", enabled);
  json_put_string(obj, "style", name_of(style));
  json_put_string(obj, "matter", matter);
  json_put_strings(obj, "terms", terms);
  json_put_bool(obj, "findNames", findNames);
  put_redact_level(obj, "names", names);
  put_redact_level(obj, "account", account);
  put_redact_level(obj, "card", card);
  put_redact_level(obj, "govId", govId);
  put_redact_level(obj, "email", email);
  put_redact_level(obj, "phone", phone);
  put_redact_level(obj, "dob", dob);
  put_redact_level(obj, "address", address);
  return obj;
}

void RedactSettings::write_json(ordered_json& obj) const {
  ordered_json r = ordered_json::object();
  r["enabled"] = enabled;
  r["style"] = std::string(name_of(style));
  r["matter"] = matter;
  ordered_json t = ordered_json::array();
  for (const auto& term : terms) t.push_back(term);
  r["terms"] = std::move(t);
  r["findNames"] = findNames;
  r["names"] = std::string(name_of(names));
  r["account"] = std::string(name_of(account));
  r["card"] = std::string(name_of(card));
  r["govId"] = std::string(name_of(govId));
  r["email"] = std::string(name_of(email));
  r["phone"] = std::string(name_of(phone));
  r["dob"] = std::string(name_of(dob));
  r["address"] = std::string(name_of(address));
  obj["redact"] = std::move(r);
}

void RedactSettings::normalize_terms() {
  std::vector<std::string> kept;
  for (const auto& term : terms) {
    std::string_view t = trim_unicode(term);
    if (code_point_count(t) >= 2) kept.emplace_back(t);
  }
  terms = std::move(kept);
}

void put_redact_settings(nlohmann::json& obj, const RedactSettings& settings) { obj["redact"] = settings.to_value(); }

void put_redact_level(nlohmann::json& obj, std::string_view key, RedactLevel level) {
  json_put_string(obj, key, name_of(level));
}

}  // namespace keslo
