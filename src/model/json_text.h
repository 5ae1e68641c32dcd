#pragma once
// Appending compact JSON text straight to a buffer, for records written often and in bulk (the
// queue file, snapshots, "jobs" events), where building a JSON value first costs more than the
// text itself. The bytes are those dump_compact writes for the same values.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace keslo {

// A JSON value already written as compact text, handed on as it is (events, command answers).
struct JsonText {
  std::string text;
};

}  // namespace keslo

namespace keslo::json_text {

// A JSON string: quotes, the short escapes, other control characters as \u00xx, everything else
// as is. Text that is not valid UTF-8 is written with U+FFFD, as dump_compact does.
void append_string(std::string& out, std::string_view text);
void append_unsigned(std::string& out, std::uint64_t value);
// Shortest round-trip form with "." or an exponent ("0.1", "5.0", "1e-7", "1e21"); null when
// not finite.
void append_double(std::string& out, double value);
// A whole value, compact, with the forms above; an object's members in the container's order.
void append_value(std::string& out, const nlohmann::json& value);
void append_value(std::string& out, const nlohmann::ordered_json& value);

}  // namespace keslo::json_text
