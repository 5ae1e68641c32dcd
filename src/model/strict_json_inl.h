/*
 * Walks a stored record and passes each recognized field to the caller's `read` by its index in
 * `fields`. Array items map to indexes by position, object members by name, and the first error
 * from either ends the walk.
 */
#pragma once
// Template part of strict_json.h.

#include <string>

namespace keslo::strict {

template <class ReadField>
Status read_record(const Value& value, std::string_view record, const std::vector<std::string_view>& fields,
                   const std::vector<bool>& required, std::size_t min_array, ReadField&& read) {
  if (value.kind == Value::Kind::array) {
    // `required` is not consulted for arrays; `min_array` alone decides how short one may be.
    if (value.items.size() < min_array || value.items.size() > fields.size())
      return error("invalid length " + std::to_string(value.items.size()) + ", expected " + std::string(record) +
                   " with " + std::to_string(fields.size()) + " elements");
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      Status s = read(i, value.items[i]);
      if (!s) return s;
    }
    return {};
  }
  if (value.kind != Value::Kind::object)
    return error("invalid type: " + describe(value) + ", expected " + std::string(record));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.members) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i] != key) ++i;
    if (i == fields.size()) continue;
    // Checked before reading, so a second occurrence cannot overwrite the first. Unknown keys were
    // skipped above and may repeat.
    if (seen[i]) return error("duplicate field `" + key + "`");
    seen[i] = true;
    Status s = read(i, member);
    if (!s) return s;
  }
  // A member given as null counts as seen. `required` needs an entry for each field.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (required[i] && !seen[i]) return error("missing field `" + std::string(fields[i]) + "`");
  return {};
}

}  // namespace keslo::strict
