#pragma once
// What the OCR and extract tools ask of the redaction settings: the start check, the "redact"
// object their workers receive, and the one-line summary of a finished job.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/redact_settings.h"

namespace keslo {

// RedactSettings::validate is declared with the record and defined here.

// The value form of the settings plus "nameModel": the resolved name-model folder as text, or
// null when there is none (or it is not UTF-8 text).
nlohmann::json redact_worker_options(const RedactSettings& settings);

// From a worker's "done" extras: "Nothing found to redact — check the text yourself",
// "1 item redacted" or "{} items redacted", when "redactedCount" is an unsigned integer.
std::optional<std::string> redaction_summary(const nlohmann::json* extras);

}  // namespace keslo
