#pragma once
// What the OCR and extract tools ask of the redaction settings: the start check, the "redact"
// object their workers receive, and the one-line summary of a finished job.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "redact/redact_settings.h"

namespace keslo {

// RedactSettings::validate is declared with the record and defined here.

// The value form of the settings plus "nameModel": the resolved name-model folder as text, or
// null when there is none (or it is not UTF-8 text).
nlohmann::json redact_worker_options(const RedactSettings& settings);

// From a worker's "done" extras: "Nothing found to redact — check the text yourself",
// "1 item redacted" or "{} items redacted", when "redactedCount" is an unsigned integer.
std::optional<std::string> redaction_summary(const nlohmann::json* extras);

// A JSON integer that is not negative (not a float, even 2.0).
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);
// The member `key` of an object as json_unsigned; none for anything else.
std::optional<std::uint64_t> json_unsigned_member(const nlohmann::json* object, std::string_view key);

}  // namespace keslo
