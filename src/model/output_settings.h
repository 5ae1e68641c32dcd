#pragma once
// The two parts every tool's settings share: where outputs go (OutputSettings) and how the queue
// runs (RunSettings), and the processor count their defaults depend on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/result.h"
#include "model/tool_id.h"

namespace keslo {

enum class OutputMode : std::uint8_t { suffix, folder, replace };
enum class ConflictPolicy : std::uint8_t { rename, overwrite, skip };

std::string_view name_of(OutputMode mode);
std::string_view name_of(ConflictPolicy policy);

// The output rule a tool's settings are normalised against. Also what the output planner uses,
// so the two never disagree.
struct ToolOutputRule {
  std::string_view default_suffix;  // "_ocr", "_compressed", or empty
  bool may_replace;                 // may the output replace its input
};
ToolOutputRule output_rule(ToolId tool);

struct OutputSettings {
  OutputMode outputMode = OutputMode::suffix;
  std::string suffix;
  std::optional<std::filesystem::path> outputDir;  // none: JSON null
  ConflictPolicy conflict = ConflictPolicy::rename;

  bool operator==(const OutputSettings&) const = default;

  static OutputSettings defaults(ToolId tool);
  // Puts the four keys into a value-form object or, in order, a text-form one.
  template <class J>
  void write(J& obj) const;
  // Reads the four keys from a complete settings object.
  static Result<OutputSettings> from_value(const nlohmann::json& obj);
  // replace -> suffix where not allowed; "/" and "\" removed from the suffix; an empty suffix in
  // suffix mode becomes the default one.
  void normalize(const ToolOutputRule& rule);
};

struct RunSettings {
  std::uint32_t parallelFiles = 1;
  std::uint32_t maxRetries = 1;
  std::uint32_t stallTimeoutMin = 15;  // 0: no watchdog; compare in 64 bits (x 60000 ms)

  bool operator==(const RunSettings&) const = default;

  static RunSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<RunSettings> from_value(const nlohmann::json& obj);
  // parallelFiles within 1..64, maxRetries at most 10.
  void normalize();
};

// The online processor count (sysconf), 4 when it cannot be read or reads 0. Read anew on each
// call. Tests pass their own count to the defaults instead.
unsigned online_cpu_count();
// max(1, round(sqrt(n))), n = 0 counting as 4.
std::uint32_t default_parallel_files(unsigned cpu_count);
// OCR threads per file: max(1, n / default_parallel_files(n)).
std::uint32_t default_jobs_per_file(unsigned cpu_count);

}  // namespace keslo
