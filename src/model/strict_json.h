#pragma once
// A JSON document read without the silent repairs of nlohmann's DOM: every member of an object is
// kept in text order, duplicates included, and numbers keep the kind they were written in
// (unsigned, negative integer, float). The typed readers of stored records (jobs, the queue file)
// work on it, so that they can refuse a key given twice or 2.0 where an integer belongs.
// Free-form members (a job's "extra", the stored settings) are turned into a plain
// `nlohmann::json` with `to_json`, where the last of two equal keys wins.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result.h"

namespace keslo::strict {

struct Value {
  enum class Kind { null, boolean, negative, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t negative = 0;        // kind negative: a JSON integer below zero
  std::uint64_t unsigned_integer = 0;
  double floating = 0;              // kind floating: written with a fraction or an exponent
  std::string text;                 // kind string
  std::vector<Value> items;         // kind array
  std::vector<std::pair<std::string, Value>> members;  // kind object, in text order

  bool is_null() const { return kind == Kind::null; }
};

// One JSON value, optionally surrounded by JSON whitespace; anything after it is an error, and
// so is an empty text. Strings must be valid UTF-8.
Result<Value> parse(std::string_view text);

// The same value as nlohmann's DOM (last duplicate wins).
nlohmann::json to_json(const Value& value);

// serde-style description for error texts ("integer `-1`", "floating point `2.5`", "map", ...).
std::string describe(const Value& value);

// Typed readers for stored records.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view expected);
Result<double> read_float(const Value& value);  // integers accepted
Result<std::string> read_string(const Value& value);

// Reads an object (or the array form) member by member. Visits each known key once (a second
// occurrence is "duplicate field `{}`"), skips unknown keys, then reports the first required key
// that was not seen as "missing field `{}`".
//   fields: the keys in declaration order; required: parallel flags.
//   read(index, value) reads one field and returns Status.
// A JSON array is taken as the fields in order: fewer than `min_array` values gives
// "invalid length {n}, expected {record} with {fields} elements", and so do more values than
// there are fields; fields past the array's end keep their defaults.
// Any other value is "invalid type: {}, expected {record}".
template <class ReadField>
Status read_record(const Value& value, std::string_view record, const std::vector<std::string_view>& fields,
                   const std::vector<bool>& required, std::size_t min_array, ReadField&& read);

}  // namespace keslo::strict

#include "model/strict_json_inl.h"
