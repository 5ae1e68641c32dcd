#include "redact/redact_services.h"

#include "model/unicode.h"
#include "name_model/name_model.h"

namespace keslo {

Status RedactSettings::validate() const {
  if (!enabled) return Status::success();
  const bool no_pattern = account == RedactLevel::keep && card == RedactLevel::keep &&
                          govId == RedactLevel::keep && email == RedactLevel::keep &&
                          phone == RedactLevel::keep && dob == RedactLevel::keep &&
                          address == RedactLevel::keep;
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
  if (dir && is_valid_utf8(dir->native())) {
    options["nameModel"] = dir->native();
  } else {
    options["nameModel"] = nullptr;
  }
  return options;
}

std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> json_unsigned_member(const nlohmann::json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const auto it = object->find(key);
  if (it == object->end()) return std::nullopt;
  return json_unsigned(*it);
}

std::optional<std::string> redaction_summary(const nlohmann::json* extras) {
  const auto count = json_unsigned_member(extras, "redactedCount");
  if (!count) return std::nullopt;
  if (*count == 0) return "Nothing found to redact — check the text yourself";
  if (*count == 1) return "1 item redacted";
  return std::to_string(*count) + " items redacted";
}

}  // namespace keslo
