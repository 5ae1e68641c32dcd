/*
 * Keeps two groups of settings, one for where and under what name output is written and one for
 * how files are run, and moves them to and from JSON objects. Defaults come from the tool or the
 * CPU count. from_value checks kinds and NUL characters but does not apply the limits; normalize
 * does that as a separate step, so call it after reading when the limits matter.
 */
#include "model/output_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "model/settings_read.h"

namespace keslo {
namespace {

// name_of indexes these lists by the enumerator's value, so their order must follow the enums. The
// names are also the JSON text, so changing one makes objects written earlier unreadable.
const std::vector<std::string_view> kModeNames = {"suffix", "folder", "replace"};
const std::vector<std::string_view> kConflictNames = {"rename", "overwrite", "skip"};

}  // namespace

std::string_view name_of(OutputMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }
std::string_view name_of(ConflictPolicy policy) { return kConflictNames[static_cast<std::size_t>(policy)]; }

ToolOutputRule output_rule(ToolId tool) {
  switch (tool) {
    case ToolId::ocr: return {"_ocr", true};
    case ToolId::compress: return {"_compressed", true};
    case ToolId::extract:
    case ToolId::split:
    case ToolId::merge: return {"", false};
  }
  // With no default in the switch, a compiler can warn about a ToolId that has no case; this
  // return covers values outside the list.
  return {"", false};
}

OutputSettings OutputSettings::defaults(ToolId tool) {
  OutputSettings s;
  s.suffix = std::string(output_rule(tool).default_suffix);
  return s;
}

template <class J>
void OutputSettings::write(J& obj) const {
  obj["outputMode"] = std::string(name_of(outputMode));
  obj["suffix"] = suffix;
  obj["outputDir"] = outputDir ? J(outputDir->native()) : J(nullptr);
  obj["conflict"] = std::string(name_of(conflict));
}
// The template body lives in this file, so each JSON type that write is used with from elsewhere
// needs an instantiation here.
template void OutputSettings::write(nlohmann::json&) const;
template void OutputSettings::write(ordered_json&) const;

Result<OutputSettings> OutputSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  OutputSettings s;
  KESLO_READ(read_enum(obj, "outputMode", s.outputMode, kModeNames));
  KESLO_READ(read_string(obj, "suffix", s.suffix));
  // A NUL would cut the planned output path short at the system call.
  if (s.suffix.find('\0') != std::string::npos) return error("invalid value: suffix contains a NUL character");
  auto dir = member(obj, "outputDir");
  if (!dir) return error(dir.error());
  // An empty string is not null: it gives a path that is set but empty.
  if (!(*dir)->is_null()) {
    auto text = string_from_value(**dir);
    if (!text) return error(text.error());
    if (text->find('\0') != std::string::npos) return error("invalid value: outputDir contains a NUL character");
    s.outputDir = std::filesystem::path(*text);
  }
  KESLO_READ(read_enum(obj, "conflict", s.conflict, kConflictNames));
  return s;
}

// The order matters. Replace mode falls back to suffix mode before the suffix is checked, and
// separators go before the test for empty: for ocr in suffix mode, "/" becomes "" and then "_ocr".
// In the other modes an empty suffix stays empty.
void OutputSettings::normalize(const ToolOutputRule& rule) {
  if (outputMode == OutputMode::replace && !rule.may_replace) outputMode = OutputMode::suffix;
  std::erase_if(suffix, [](char c) { return c == '/' || c == '\\'; });
  if (suffix.empty() && outputMode == OutputMode::suffix) suffix = std::string(rule.default_suffix);
}

RunSettings RunSettings::defaults(unsigned cpu_count) {
  RunSettings s;
  s.parallelFiles = default_parallel_files(cpu_count);
  return s;
}

template <class J>
void RunSettings::write(J& obj) const {
  obj["parallelFiles"] = parallelFiles;
  obj["maxRetries"] = maxRetries;
  obj["stallTimeoutMin"] = stallTimeoutMin;
}
template void RunSettings::write(nlohmann::json&) const;
template void RunSettings::write(ordered_json&) const;

Result<RunSettings> RunSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  RunSettings s;
  KESLO_READ(read_u32(obj, "parallelFiles", s.parallelFiles));
  KESLO_READ(read_u32(obj, "maxRetries", s.maxRetries));
  KESLO_READ(read_u32(obj, "stallTimeoutMin", s.stallTimeoutMin));
  return s;
}

// 0 parallel files becomes 1 and 100 becomes 64, while 0 retries is kept. stallTimeoutMin passes
// unchanged.
void RunSettings::normalize() {
  parallelFiles = std::clamp<std::uint32_t>(parallelFiles, 1, 64);
  maxRetries = std::min<std::uint32_t>(maxRetries, 10);
}

unsigned online_cpu_count() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 4;
}

// The rounded square root of the CPU count: 4 gives 2, 8 gives 3 (from 2.83), 16 gives 4. A count
// of 0 is taken as 4.
std::uint32_t default_parallel_files(unsigned cpu_count) {
  const unsigned n = cpu_count ? cpu_count : 4;
  return static_cast<std::uint32_t>(std::max(1L, std::lround(std::sqrt(static_cast<double>(n)))));
}

// Shares the CPUs among the default number of files, rounding down so that the product stays
// within the count: 8 CPUs give 3 files with 2 jobs each.
std::uint32_t default_jobs_per_file(unsigned cpu_count) {
  const unsigned n = cpu_count ? cpu_count : 4;
  return std::max<std::uint32_t>(1, n / default_parallel_files(n));
}

}  // namespace keslo
