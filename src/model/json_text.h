#pragma once
// Appending compact JSON text straight to a buffer, for records written often and in bulk (the
// queue file, snapshots, "jobs" events), where building a JSON value first costs more than the
// text itself. The bytes are those dump_compact writes for the same values.

#include <cstdint>
#include <string>
#include <string_view>

namespace keslo::json_text {

// A JSON string: quotes, the short escapes, other control characters as \u00xx, everything else
// as is. Text that is not valid UTF-8 is written with U+FFFD, as dump_compact does.
void append_string(std::string& out, std::string_view text);
void append_unsigned(std::string& out, std::uint64_t value);
// Shortest round-trip form with "." or an exponent ("0.1", "5.0", "1e-07"); null when not finite.
void append_double(std::string& out, double value);

}  // namespace keslo::json_text
