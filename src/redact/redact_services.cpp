/*
 * Checks whether redaction settings can start a job, packs them for the worker and words the count
 * it returns, asking about the name model afresh instead of keeping its state here.
 */
#include "redact/redact_services.h"

#include "model/unicode.h"
#include "name_model/name_model.h"

namespace keslo {

// The first broken rule gives the message, so the order matters: nothing to redact, then a missing
// matter, then a missing name model.
Status RedactSettings::validate() const {
  if (!enabled) return Status::success();
  const bool no_pattern = account == RedactLevel::keep && card == RedactLevel::keep &&
                          govId == RedactLevel::keep && email == RedactLevel::keep &&
                          phone == RedactLevel::keep && dob == RedactLevel::keep &&
                          address == RedactLevel::keep;
  // A names level needs a source: full with findNames off and no terms still counts as nothing
  // chosen.
  const bool no_names = names == RedactLevel::keep || (!findNames && terms.empty());
  if (no_pattern && no_names) return error("Choose what to redact, or turn redaction off.");
  if (style == RedactStyle::codes && matter.empty()) return error("Choose a matter for the codes.");
  if (findNames && !name_model_installed())
    return error("Download the name finder first, or turn off “Find names automatically”.");
  return Status::success();
}

nlohmann::json redact_worker_options(const RedactSettings& settings) {
  nlohmann::json options = settings.to_value();
  const auto dir = resolve_name_model_dir();
  // Text that is not UTF-8 makes nlohmann's default dump throw, so such a path becomes null.
  if (dir && is_valid_utf8(dir->native())) {
    options["nameModel"] = dir->native();
  } else {
    options["nameModel"] = nullptr;
  }
  return options;
}

std::optional<std::string> redaction_summary(const nlohmann::json* extras) {
  const auto count = json_unsigned_member(extras, "redactedCount");
  if (!count) return std::nullopt;
  if (*count == 0) return "Nothing found to redact — check the text yourself";
  if (*count == 1) return "1 item redacted";
  return std::to_string(*count) + " items redacted";
}

}  // namespace keslo
