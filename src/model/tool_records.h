#pragma once
// Each tool's own part of its settings. Member names are the JSON keys, in text-form order.
// Each record has: defaults, write (puts its keys into a value-form object, nlohmann::json, or in
// order into a text-form one, ordered_json), from_value (reads them from a complete settings
// object) and normalize (the tool's own steps only).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_util.h"
#include "model/redact_settings.h"
#include "model/result.h"

namespace keslo {

enum class OcrMode : std::uint8_t { default_, skip, redo, force };  // "default", "skip", ...
enum class TextLayout : std::uint8_t { plain, layout };
enum class PageSeparator : std::uint8_t { formfeed, marker, blank, none };
enum class LineEndings : std::uint8_t { lf, crlf };
enum class CompressPreset : std::uint8_t { lossless, balanced, strong, custom };
enum class SplitMode : std::uint8_t { every, ranges, pages, bookmarks };
enum class MergeGrouping : std::uint8_t { single, per_folder };
enum class MergeOrder : std::uint8_t { name, modified };
enum class MergeTitle : std::uint8_t { first_file, output_name };

std::string_view name_of(OcrMode v);
std::string_view name_of(TextLayout v);
std::string_view name_of(PageSeparator v);
std::string_view name_of(LineEndings v);
std::string_view name_of(CompressPreset v);
std::string_view name_of(SplitMode v);
std::string_view name_of(MergeGrouping v);
std::string_view name_of(MergeOrder v);
std::string_view name_of(MergeTitle v);

struct OcrSettings {
  std::vector<std::string> languages{"eng"};
  OcrMode mode = OcrMode::skip;
  std::string outputType = "auto";
  std::uint8_t optimize = 1;
  bool deskew = false;
  bool rotatePages = false;
  bool sidecar = false;
  bool invalidateSignatures = false;
  std::uint32_t jobsPerFile = 1;  // threads per file, also the job's work-budget units
  RedactSettings redact;

  bool operator==(const OcrSettings&) const = default;
  static OcrSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<OcrSettings> from_value(const nlohmann::json& obj);
  void normalize();
};

struct ExtractSettings {
  TextLayout layout = TextLayout::plain;
  PageSeparator pageSeparator = PageSeparator::formfeed;
  LineEndings lineEndings = LineEndings::lf;
  bool dehyphenate = false;
  RedactSettings redact;

  bool operator==(const ExtractSettings&) const = default;
  static ExtractSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<ExtractSettings> from_value(const nlohmann::json& obj);
  void normalize();
};

struct CompressSettings {
  CompressPreset preset = CompressPreset::balanced;
  std::uint32_t targetDpi = 150;
  std::uint32_t jpegQuality = 75;
  bool reduceColours = true;  // also read under its older name "pngquant"
  bool removeMetadata = false;
  bool removeThumbnails = true;
  bool invalidateSignatures = false;

  bool operator==(const CompressSettings&) const = default;
  static CompressSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<CompressSettings> from_value(const nlohmann::json& obj);
  void normalize();
};

struct SplitSettings {
  SplitMode mode = SplitMode::every;
  std::uint32_t every = 1;
  std::string ranges;  // stored as typed; checked only when the queue starts
  std::string template_ = "{name}_{n}";  // JSON key "template"
  bool folderPerFile = false;

  bool operator==(const SplitSettings&) const = default;
  static SplitSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<SplitSettings> from_value(const nlohmann::json& obj);
  void normalize();
};

struct MergeSettings {
  MergeGrouping grouping = MergeGrouping::single;
  bool leafFolders = false;
  MergeOrder order = MergeOrder::name;
  bool bookmarks = true;
  bool keepOutlines = true;
  bool blankAfterOdd = false;
  MergeTitle title = MergeTitle::first_file;

  bool operator==(const MergeSettings&) const = default;
  static MergeSettings defaults(unsigned cpu_count);
  template <class J>
  void write(J& obj) const;
  static Result<MergeSettings> from_value(const nlohmann::json& obj);
  void normalize() {}
};

}  // namespace keslo
