/*
 * Fetches a single key of a settings object into a caller's variable. The typed readers share one
 * path: member() finds the value, a converter checks its type, and the result is stored only if
 * both succeed, so a failed read leaves the target as it was. In contrast to records with
 * defaults, an absent key is an error here.
 */
#pragma once
// Readers for one key of a complete settings object. Internal to the settings code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/result.h"

namespace keslo::settings_read {

// The pointer refers into `obj` and holds only while that object lives unchanged. A key present
// with null counts as found; the converter then judges the null.
inline Result<const nlohmann::json*> member(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return error("invalid type: " + describe_json(obj) + ", expected a settings object");
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return error("missing field `" + std::string(key) + "`");
  return &*it;
}

inline Status read_bool(const nlohmann::json& obj, std::string_view key, bool& out) {
  auto m = member(obj, key);
  if (!m) return error(m.error());
  // The first star unwraps the Result, the second follows the pointer it holds.
  auto v = bool_from_value(**m);
  if (!v) return error(v.error());
  out = *v;
  return {};
}

inline Status read_string(const nlohmann::json& obj, std::string_view key, std::string& out) {
  auto m = member(obj, key);
  if (!m) return error(m.error());
  auto v = string_from_value(**m);
  if (!v) return error(v.error());
  out = std::move(*v);
  return {};
}

// `max` must fit in T, because the cast that stores the number would silently cut off higher bits.
template <class T>
Status read_unsigned(const nlohmann::json& obj, std::string_view key, T& out, std::uint64_t max,
                     std::string_view expected) {
  auto m = member(obj, key);
  if (!m) return error(m.error());
  auto v = unsigned_from_value(**m, max, expected);
  if (!v) return error(v.error());
  out = static_cast<T>(*v);
  return {};
}

inline Status read_u32(const nlohmann::json& obj, std::string_view key, std::uint32_t& out) {
  return read_unsigned(obj, key, out, 0xFFFFFFFFu, "u32");
}

// `names` must list the enumerators in numeric order from 0, as the matched index is cast straight
// to E.
template <class E>
Status read_enum(const nlohmann::json& obj, std::string_view key, E& out, const std::vector<std::string_view>& names) {
  auto m = member(obj, key);
  if (!m) return error(m.error());
  auto v = name_from_value(**m, names);
  if (!v) return error(v.error());
  out = static_cast<E>(*v);
  return {};
}

}  // namespace keslo::settings_read

// Reads one field and returns its error from the enclosing function.
#define KESLO_READ(expr)                     \
  do {                                       \
    ::keslo::Status keslo_status_ = (expr);  \
    if (!keslo_status_) return ::keslo::error(keslo_status_.error()); \
  } while (0)
