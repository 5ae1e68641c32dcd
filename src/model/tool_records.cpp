#include "model/tool_records.h"

#include <algorithm>

#include "model/output_settings.h"
#include "model/settings_read.h"
#include "model/unicode.h"

namespace keslo {
namespace {

const std::vector<std::string_view> kOcrModeNames = {"default", "skip", "redo", "force"};
const std::vector<std::string_view> kLayoutNames = {"plain", "layout"};
const std::vector<std::string_view> kSeparatorNames = {"formfeed", "marker", "blank", "none"};
const std::vector<std::string_view> kLineEndingNames = {"lf", "crlf"};
const std::vector<std::string_view> kPresetNames = {"lossless", "balanced", "strong", "custom"};
const std::vector<std::string_view> kSplitModeNames = {"every", "ranges", "pages", "bookmarks"};
const std::vector<std::string_view> kGroupingNames = {"single", "per_folder"};
const std::vector<std::string_view> kOrderNames = {"name", "modified"};
const std::vector<std::string_view> kTitleNames = {"first_file", "output_name"};

template <class E>
std::string_view pick(const std::vector<std::string_view>& names, E v) {
  return names[static_cast<std::size_t>(v)];
}

template <class E>
std::string name_str(const std::vector<std::string_view>& names, E v) {
  return std::string(pick(names, v));
}

Status read_redact(const nlohmann::json& obj, RedactSettings& out) {
  auto m = settings_read::member(obj, "redact");
  if (!m) return error(m.error());
  auto r = RedactSettings::from_value(**m);
  if (!r) return error(r.error());
  out = std::move(*r);
  return {};
}

}  // namespace

std::string_view name_of(OcrMode v) { return pick(kOcrModeNames, v); }
std::string_view name_of(TextLayout v) { return pick(kLayoutNames, v); }
std::string_view name_of(PageSeparator v) { return pick(kSeparatorNames, v); }
std::string_view name_of(LineEndings v) { return pick(kLineEndingNames, v); }
std::string_view name_of(CompressPreset v) { return pick(kPresetNames, v); }
std::string_view name_of(SplitMode v) { return pick(kSplitModeNames, v); }
std::string_view name_of(MergeGrouping v) { return pick(kGroupingNames, v); }
std::string_view name_of(MergeOrder v) { return pick(kOrderNames, v); }
std::string_view name_of(MergeTitle v) { return pick(kTitleNames, v); }

void put_text_layout(nlohmann::json& obj, std::string_view key, TextLayout v) { json_put_string(obj, key, name_of(v)); }
void put_page_separator(nlohmann::json& obj, std::string_view key, PageSeparator v) {
  json_put_string(obj, key, name_of(v));
}
void put_line_endings(nlohmann::json& obj, std::string_view key, LineEndings v) {
  json_put_string(obj, key, name_of(v));
}
void put_compress_preset(nlohmann::json& obj, std::string_view key, CompressPreset v) {
  json_put_string(obj, key, name_of(v));
}

// ---- OCR ----

OcrSettings OcrSettings::defaults(unsigned cpu_count) {
  OcrSettings s;
  s.jobsPerFile = default_jobs_per_file(cpu_count);
  return s;
}

void OcrSettings::to_value(nlohmann::json& obj) const {
  json_put_strings(obj, "languages", languages);
  json_put_string(obj, "mode", name_of(mode));
  json_put_string(obj, "outputType", outputType);
  obj["optimize"] = optimize;
  json_put_bool(obj, "deskew", deskew);
  json_put_bool(obj, "rotatePages", rotatePages);
  json_put_bool(obj, "sidecar", sidecar);
  json_put_bool(obj, "invalidateSignatures", invalidateSignatures);
  obj["jobsPerFile"] = jobsPerFile;
  put_redact_settings(obj, redact);
}

void OcrSettings::write_json(ordered_json& obj) const {
  ordered_json langs = ordered_json::array();
  for (const auto& l : languages) langs.push_back(l);
  obj["languages"] = std::move(langs);
  obj["mode"] = name_str(kOcrModeNames, mode);
  obj["outputType"] = outputType;
  obj["optimize"] = optimize;
  obj["deskew"] = deskew;
  obj["rotatePages"] = rotatePages;
  obj["sidecar"] = sidecar;
  obj["invalidateSignatures"] = invalidateSignatures;
  obj["jobsPerFile"] = jobsPerFile;
  redact.write_json(obj);
}

Result<OcrSettings> OcrSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  OcrSettings s;
  {
    auto m = member(obj, "languages");
    if (!m) return error(m.error());
    auto langs = strings_from_value(**m);
    if (!langs) return error(langs.error());
    s.languages = std::move(*langs);
  }
  KESLO_READ(read_enum(obj, "mode", s.mode, kOcrModeNames));
  KESLO_READ(read_string(obj, "outputType", s.outputType));
  KESLO_READ(read_unsigned(obj, "optimize", s.optimize, 255, "u8"));
  KESLO_READ(read_bool(obj, "deskew", s.deskew));
  KESLO_READ(read_bool(obj, "rotatePages", s.rotatePages));
  KESLO_READ(read_bool(obj, "sidecar", s.sidecar));
  KESLO_READ(read_bool(obj, "invalidateSignatures", s.invalidateSignatures));
  KESLO_READ(read_u32(obj, "jobsPerFile", s.jobsPerFile));
  KESLO_READ(read_redact(obj, s.redact));
  return s;
}

void OcrSettings::normalize() {
  jobsPerFile = std::clamp<std::uint32_t>(jobsPerFile, 1, 64);
  optimize = std::min<std::uint8_t>(optimize, 3);
  if (outputType != "pdf" && outputType != "auto" && outputType != "pdfa") outputType = "auto";
  std::erase_if(languages, [](const std::string& l) { return is_blank(l); });
  if (languages.empty()) languages = {"eng"};
  redact.normalize_terms();
  // OCR offers labels only; codes are the extract tool's.
  redact.style = RedactStyle::tags;
}

// ---- extract ----

ExtractSettings ExtractSettings::defaults(unsigned) { return ExtractSettings{}; }

void ExtractSettings::to_value(nlohmann::json& obj) const {
  put_text_layout(obj, "layout", layout);
  put_page_separator(obj, "pageSeparator", pageSeparator);
  put_line_endings(obj, "lineEndings", lineEndings);
  json_put_bool(obj, "dehyphenate", dehyphenate);
  put_redact_settings(obj, redact);
}

void ExtractSettings::write_json(ordered_json& obj) const {
  obj["layout"] = name_str(kLayoutNames, layout);
  obj["pageSeparator"] = name_str(kSeparatorNames, pageSeparator);
  obj["lineEndings"] = name_str(kLineEndingNames, lineEndings);
  obj["dehyphenate"] = dehyphenate;
  redact.write_json(obj);
}

Result<ExtractSettings> ExtractSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  ExtractSettings s;
  KESLO_READ(read_enum(obj, "layout", s.layout, kLayoutNames));
  KESLO_READ(read_enum(obj, "pageSeparator", s.pageSeparator, kSeparatorNames));
  KESLO_READ(read_enum(obj, "lineEndings", s.lineEndings, kLineEndingNames));
  KESLO_READ(read_bool(obj, "dehyphenate", s.dehyphenate));
  KESLO_READ(read_redact(obj, s.redact));
  return s;
}

void ExtractSettings::normalize() { redact.normalize_terms(); }

// ---- compress ----

CompressSettings CompressSettings::defaults(unsigned) { return CompressSettings{}; }

void CompressSettings::to_value(nlohmann::json& obj) const {
  put_compress_preset(obj, "preset", preset);
  obj["targetDpi"] = targetDpi;
  obj["jpegQuality"] = jpegQuality;
  json_put_bool(obj, "reduceColours", reduceColours);
  json_put_bool(obj, "removeMetadata", removeMetadata);
  json_put_bool(obj, "removeThumbnails", removeThumbnails);
  json_put_bool(obj, "invalidateSignatures", invalidateSignatures);
}

void CompressSettings::write_json(ordered_json& obj) const {
  obj["preset"] = name_str(kPresetNames, preset);
  obj["targetDpi"] = targetDpi;
  obj["jpegQuality"] = jpegQuality;
  obj["reduceColours"] = reduceColours;
  obj["removeMetadata"] = removeMetadata;
  obj["removeThumbnails"] = removeThumbnails;
  obj["invalidateSignatures"] = invalidateSignatures;
}

Result<CompressSettings> CompressSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  CompressSettings s;
  KESLO_READ(read_enum(obj, "preset", s.preset, kPresetNames));
  KESLO_READ(read_u32(obj, "targetDpi", s.targetDpi));
  KESLO_READ(read_u32(obj, "jpegQuality", s.jpegQuality));
  // "pngquant" is an older name of the same key: both together are one key given twice.
  const bool has_new = obj.contains("reduceColours"), has_old = obj.contains("pngquant");
  if (has_new && has_old) return error("duplicate field `reduceColours`");
  KESLO_READ(read_bool(obj, has_old ? "pngquant" : "reduceColours", s.reduceColours));
  KESLO_READ(read_bool(obj, "removeMetadata", s.removeMetadata));
  KESLO_READ(read_bool(obj, "removeThumbnails", s.removeThumbnails));
  KESLO_READ(read_bool(obj, "invalidateSignatures", s.invalidateSignatures));
  return s;
}

void CompressSettings::normalize() {
  targetDpi = std::clamp<std::uint32_t>(targetDpi, 36, 600);
  jpegQuality = std::clamp<std::uint32_t>(jpegQuality, 10, 95);
}

// ---- split ----

SplitSettings SplitSettings::defaults(unsigned) { return SplitSettings{}; }

void SplitSettings::to_value(nlohmann::json& obj) const {
  json_put_string(obj, "mode", name_of(mode));
  obj["every"] = every;
  json_put_string(obj, "ranges", ranges);
  json_put_string(obj, "template", template_);
  json_put_bool(obj, "folderPerFile", folderPerFile);
}

void SplitSettings::write_json(ordered_json& obj) const {
  obj["mode"] = name_str(kSplitModeNames, mode);
  obj["every"] = every;
  obj["ranges"] = ranges;
  obj["template"] = template_;
  obj["folderPerFile"] = folderPerFile;
}

Result<SplitSettings> SplitSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  SplitSettings s;
  KESLO_READ(read_enum(obj, "mode", s.mode, kSplitModeNames));
  KESLO_READ(read_u32(obj, "every", s.every));
  KESLO_READ(read_string(obj, "ranges", s.ranges));
  KESLO_READ(read_string(obj, "template", s.template_));
  KESLO_READ(read_bool(obj, "folderPerFile", s.folderPerFile));
  return s;
}

void SplitSettings::normalize() {
  every = std::clamp<std::uint32_t>(every, 1, 100000);
  if (is_blank(template_)) template_ = "{name}_{n}";
}

// ---- merge ----

MergeSettings MergeSettings::defaults(unsigned) { return MergeSettings{}; }

void MergeSettings::to_value(nlohmann::json& obj) const {
  json_put_string(obj, "grouping", name_of(grouping));
  json_put_bool(obj, "leafFolders", leafFolders);
  json_put_string(obj, "order", name_of(order));
  json_put_bool(obj, "bookmarks", bookmarks);
  json_put_bool(obj, "keepOutlines", keepOutlines);
  json_put_bool(obj, "blankAfterOdd", blankAfterOdd);
  json_put_string(obj, "title", name_of(title));
}

void MergeSettings::write_json(ordered_json& obj) const {
  obj["grouping"] = name_str(kGroupingNames, grouping);
  obj["leafFolders"] = leafFolders;
  obj["order"] = name_str(kOrderNames, order);
  obj["bookmarks"] = bookmarks;
  obj["keepOutlines"] = keepOutlines;
  obj["blankAfterOdd"] = blankAfterOdd;
  obj["title"] = name_str(kTitleNames, title);
}

Result<MergeSettings> MergeSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  MergeSettings s;
  KESLO_READ(read_enum(obj, "grouping", s.grouping, kGroupingNames));
  KESLO_READ(read_bool(obj, "leafFolders", s.leafFolders));
  KESLO_READ(read_enum(obj, "order", s.order, kOrderNames));
  KESLO_READ(read_bool(obj, "bookmarks", s.bookmarks));
  KESLO_READ(read_bool(obj, "keepOutlines", s.keepOutlines));
  KESLO_READ(read_bool(obj, "blankAfterOdd", s.blankAfterOdd));
  KESLO_READ(read_enum(obj, "title", s.title, kTitleNames));
  return s;
}

}  // namespace keslo
