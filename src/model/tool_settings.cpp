/*
 * Joins a tool's own record with the shared output and run parts and moves the whole to and from
 * one flat JSON object. Partial input goes through over_defaults, which turns the defaults into an
 * object, lays the input over it and reads the result back, so both paths share the checks in
 * from_value. Neither path limits values; the caller must run normalize afterwards.
 */
#include "model/tool_settings.h"

namespace keslo {

ToolSettings ToolSettings::defaults(ToolId tool, unsigned cpu_count) {
  // The OCR record only fills the variant until the switch puts in the right one, which also fixes
  // what tool() returns.
  ToolSettings s{OcrSettings{}, OutputSettings::defaults(tool), RunSettings::defaults(cpu_count)};
  switch (tool) {
    case ToolId::ocr: s.own = OcrSettings::defaults(cpu_count); break;
    case ToolId::extract: s.own = ExtractSettings::defaults(cpu_count); break;
    case ToolId::compress: s.own = CompressSettings::defaults(cpu_count); break;
    case ToolId::split: s.own = SplitSettings::defaults(cpu_count); break;
    case ToolId::merge: s.own = MergeSettings::defaults(cpu_count); break;
  }
  return s;
}

template <class J>
void ToolSettings::write(J& obj) const {
  // All three parts write into the same object, so no two may use the same key.
  std::visit([&](const auto& r) { r.write(obj); }, own);
  output.write(obj);
  run.write(obj);
}
template void ToolSettings::write(nlohmann::json&) const;
template void ToolSettings::write(ordered_json&) const;

nlohmann::json ToolSettings::to_value() const {
  nlohmann::json obj = nlohmann::json::object();
  write(obj);
  return obj;
}

ordered_json ToolSettings::to_text_form() const {
  ordered_json obj = ordered_json::object();
  write(obj);
  return obj;
}

namespace {

template <class R>
Result<ToolSettings> read_all(const nlohmann::json& obj) {
  auto own = R::from_value(obj);
  if (!own) return error(own.error());
  auto out = OutputSettings::from_value(obj);
  if (!out) return error(out.error());
  auto run = RunSettings::from_value(obj);
  if (!run) return error(run.error());
  return ToolSettings{std::move(*own), std::move(*out), *run};
}

}  // namespace

Result<ToolSettings> ToolSettings::from_value(ToolId tool, const nlohmann::json& obj) {
  if (!obj.is_object()) return error("invalid type: " + describe_json(obj) + ", expected a settings object");
  switch (tool) {
    case ToolId::ocr: return read_all<OcrSettings>(obj);
    case ToolId::extract: return read_all<ExtractSettings>(obj);
    case ToolId::compress: return read_all<CompressSettings>(obj);
    case ToolId::split: return read_all<SplitSettings>(obj);
    case ToolId::merge: return read_all<MergeSettings>(obj);
  }
  // Reached only if the id was cast from a number outside the enum.
  return error("unknown tool");
}

Result<ToolSettings> ToolSettings::over_defaults(ToolId tool, const nlohmann::json& given, unsigned cpu_count) {
  nlohmann::json obj = defaults(tool, cpu_count).to_value();
  if (given.is_object()) {
    // An object that uses the older name "pngquant" alone means that key; the default's
    // "reduceColours" would otherwise stand beside it and make every such object unreadable.
    if (tool == ToolId::compress && given.contains("pngquant") && !given.contains("reduceColours"))
      obj.erase("reduceColours");
    // The input is const and the overlay moves values out, so it works on a copy.
    overlay_json_object(nlohmann::json(given), obj);
  }
  return from_value(tool, obj);
}

void ToolSettings::normalize() {
  std::visit([](auto& r) { r.normalize(); }, own);
  // The output rule depends on the tool, taken from the variant's current alternative.
  output.normalize(output_rule(tool()));
  run.normalize();
}

void overlay_json_object(nlohmann::json&& given, nlohmann::json& target) {
  if (!given.is_object() || !target.is_object()) return;
  // Nested objects aren't merged: a given "redact" with one member replaces the default "redact"
  // entirely.
  for (auto it = given.begin(); it != given.end(); ++it) target[it.key()] = std::move(it.value());
}

}  // namespace keslo
