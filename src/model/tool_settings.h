#pragma once
// One tool's settings: its own record plus the shared output and run parts, laid flat into one
// JSON object. A plain value: an engine replaces its copy whole, never edits it in place.
//
// The engine needs nothing tool-specific:
//   auto s = ToolSettings::over_defaults(tool, given);    // outside the engine mutex
//   if (!s) return error("Invalid settings: " + s.error());
//   s->normalize();                                        // under the mutex, then store
//   s->to_value()          -> the object for snapshots and "meta"
//   s->to_text_form()      -> the queue file's "settings" (text form, declaration order)
//   s->output, s->run      -> the shared parts
// Tools reach their own record with `s.get<CompressSettings>()`.

#include <variant>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/output_settings.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "model/tool_records.h"

namespace keslo {

// The alternatives are in ToolId order.
using ToolRecord = std::variant<OcrSettings, ExtractSettings, CompressSettings, SplitSettings, MergeSettings>;

struct ToolSettings {
  ToolRecord own;
  OutputSettings output;
  RunSettings run;

  bool operator==(const ToolSettings&) const = default;

  ToolId tool() const { return static_cast<ToolId>(own.index()); }
  template <class R> const R& get() const { return std::get<R>(own); }
  template <class R> R& get() { return std::get<R>(own); }

  // The tool's defaults; the processor count is read anew unless a test gives it.
  static ToolSettings defaults(ToolId tool, unsigned cpu_count = online_cpu_count());
  // The object form: every key, outputDir as null when none.
  nlohmann::json to_value() const;
  // Own keys, then the output keys, then the run keys, into `obj` of either form.
  template <class J>
  void write(J& obj) const;
  // The text form.
  ordered_json to_text_form() const;
  // Reads a complete settings object (own keys, then output, then run; the first error ends
  // the read). Unknown keys are ignored.
  static Result<ToolSettings> from_value(ToolId tool, const nlohmann::json& obj);
  // The defaults with a given object's top-level keys laid over them; any value that is not an
  // object (null for "nothing") leaves the defaults. Then from_value.
  static Result<ToolSettings> over_defaults(ToolId tool, const nlohmann::json& given,
                                            unsigned cpu_count = online_cpu_count());
  // The tool's own steps, then the output rule, then the run limits.
  void normalize();
};

// Lays the given object's top-level keys over the target (whole values replaced); both must be
// objects. The given object is consumed.
void overlay_json_object(nlohmann::json&& given, nlohmann::json& target);

}  // namespace keslo
