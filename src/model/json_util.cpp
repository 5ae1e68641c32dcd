/*
 * Reads and builds single JSON values with strict type checks. A reader tests the value's kind
 * before converting it, so nlohmann's implicit conversions and type exceptions stay out of play,
 * and a refusal comes back as an error text naming what was found and what was expected.
 * describe_json words the found value for these texts. dump_compact passes the work to json_text,
 * which also serves code that appends straight to a buffer.
 */
#include "model/json_util.h"

#include "model/json_text.h"

namespace keslo {

// operator[] turns a null obj into an object but throws for an array or a scalar, so the json_put
// functions need an object or null.
void json_put_bool(nlohmann::json& obj, std::string_view key, bool value) { obj[std::string(key)] = value; }

void json_put_string(nlohmann::json& obj, std::string_view key, std::string_view value) {
  obj[std::string(key)] = std::string(value);
}

void json_put_strings(nlohmann::json& obj, std::string_view key, const std::vector<std::string>& values) {
  obj[std::string(key)] = strings_to_value(values);
}

nlohmann::json strings_to_value(const std::vector<std::string>& values) { return strings_to<nlohmann::json>(values); }

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    // dump() keeps the library's exponent form, so a value may read 1e-07 here where dump_compact
    // writes 1e-7.
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    // dump() would throw on text that is not valid UTF-8; dump_compact replaces the bad bytes, so
    // an error text can be made for any string.
    case nlohmann::json::value_t::string:
      return "string " + dump_compact(value);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

static Error invalid_type(const nlohmann::json& value, std::string_view expected) {
  return error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

// The first element of another kind ends the read and the texts gathered so far are dropped: ["a",
// 5] gives "invalid type: integer `5`, expected a string". An empty array is a valid, empty list.
Result<std::vector<std::string>> strings_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<bool> bool_from_value(const nlohmann::json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> string_from_value(const nlohmann::json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<std::uint64_t> unsigned_from_value(const nlohmann::json& value, std::uint64_t max, std::string_view expected) {
  // Values built in code (json(5)) are signed integers; parsed ones are unsigned when >= 0.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) return error("invalid value: " + describe_json(value) + ", expected " + std::string(expected));
    return v;
  }
  // Only negative integers are left here. They have the right kind but a wrong value, so -1 is an
  // "invalid value", while 2.0 falls through to "invalid type".
  if (value.is_number_integer()) {
    return error("invalid value: " + describe_json(value) + ", expected " + std::string(expected));
  }
  return invalid_type(value, expected);
}

std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value) {
  // is_number_integer is true for unsigned values too, so this test must come first: 2^63 read as
  // int64_t would turn negative and be refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// A value that is not an object counts as missing, and a member of the wrong kind also gives none,
// so the caller cannot tell these cases apart.
std::optional<std::uint64_t> json_unsigned_member(const nlohmann::json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const auto it = object->find(key);
  if (it == object->end()) return std::nullopt;
  return json_unsigned(*it);
}

std::string unknown_variant_error(std::string_view found, const std::vector<std::string_view>& names) {
  std::string msg = "unknown variant `" + std::string(found) + "`, expected ";
  if (names.size() == 1) return msg + "`" + std::string(names[0]) + "`";
  msg += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) msg += ", ";
    msg += "`" + std::string(names[i]) + "`";
  }
  return msg;
}

// The result is a position, so a list that stands for an enum must keep the enumerators' order.
// With suffix, folder, replace, the text "folder" gives 1 and "Folder" is an error.
Result<std::size_t> name_from_value(const nlohmann::json& value, const std::vector<std::string_view>& names) {
  if (!value.is_string()) return invalid_type(value, "a string");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return error(unknown_variant_error(text, names));
}

std::string dump_compact(const nlohmann::json& value) {
  std::string out;
  json_text::append_value(out, value);
  return out;
}

std::string dump_compact(const ordered_json& value) {
  std::string out;
  json_text::append_value(out, value);
  return out;
}

}  // namespace keslo
