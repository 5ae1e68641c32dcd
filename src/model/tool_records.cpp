/*
 * Converts each tool's settings record to and from JSON and brings its values into range. Reading
 * starts from a record with its member defaults, overwrites one field per key and gives up at the
 * first error; writing sets the same keys, with enums as names. The name tables serve both
 * directions, so what is written can be read back. Reading doesn't apply the limits: a record that
 * was just read may hold out-of-range numbers until normalize is called.
 */
#include "model/tool_records.h"

#include <algorithm>

#include "model/output_settings.h"
#include "model/settings_read.h"
#include "model/unicode.h"

namespace keslo {
namespace {

// In each of these tables a name's position is the numeric value of its enumerator, so reordering
// one side alone would silently change the meaning of stored settings.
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
  // The index isn't checked, so every enumerator needs an entry. OcrMode::redo has the value 2 and
  // gives "redo".
  return names[static_cast<std::size_t>(v)];
}

Status read_redact(const nlohmann::json& obj, RedactSettings& out) {
  // The first dereference unwraps the result and the second reaches the JSON value it refers to.
  auto m = settings_read::member(obj, "redact");
  if (!m) return error(m.error());
  auto r = RedactSettings::from_value(**m);
  if (!r) return error(r.error());
  // Assigned only after both steps succeed, so on an error the caller's record keeps its earlier
  // redact settings.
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

// ---- OCR ----

OcrSettings OcrSettings::defaults(unsigned cpu_count) {
  OcrSettings s;
  // The only OCR default that depends on the machine; the others come from the member
  // initializers.
  s.jobsPerFile = default_jobs_per_file(cpu_count);
  return s;
}

// One body serves both JSON types. An ordered_json keeps keys in the order they are first set, so
// the order of these assignments is the order in the text form; nlohmann::json sorts its keys, so
// there it has no effect.
template <class J>
void OcrSettings::write(J& obj) const {
  obj["languages"] = strings_to<J>(languages);
  obj["mode"] = std::string(name_of(mode));
  obj["outputType"] = outputType;
  obj["optimize"] = optimize;
  obj["deskew"] = deskew;
  obj["rotatePages"] = rotatePages;
  obj["sidecar"] = sidecar;
  obj["invalidateSignatures"] = invalidateSignatures;
  obj["jobsPerFile"] = jobsPerFile;
  put_redact_settings(obj, redact);
}
// The template's body is visible only in this file, so the two forms used elsewhere must be
// instantiated here or linking fails.
template void OcrSettings::write(nlohmann::json&) const;
template void OcrSettings::write(ordered_json&) const;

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
  // Uses the table that name_of writes from, which keeps the two directions in step.
  KESLO_READ(read_enum(obj, "mode", s.mode, kOcrModeNames));
  KESLO_READ(read_string(obj, "outputType", s.outputType));
  // 255 is the largest value the one-byte field can hold, not the largest useful level: a 7 is
  // stored as 7 here and lowered to 3 by normalize.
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
  // For example, 0 becomes 1 and 200 becomes 64.
  jobsPerFile = std::clamp<std::uint32_t>(jobsPerFile, 1, 64);
  // The type is unsigned, so only an upper limit is needed.
  optimize = std::min<std::uint8_t>(optimize, 3);
  // The comparison is case-sensitive: "PDFA" or an empty string also turns into "auto".
  if (outputType != "pdf" && outputType != "auto" && outputType != "pdfa") outputType = "auto";
  // Blank entries must go before the emptiness test. A list of only "" and " " then falls back to
  // "eng", while "" and "deu" leaves just "deu".
  std::erase_if(languages, [](const std::string& l) { return is_blank(l); });
  if (languages.empty()) languages = {"eng"};
  redact.normalize_terms();
  // OCR offers labels only; codes are the extract tool's.
  redact.style = RedactStyle::tags;
}

// ---- extract ----

ExtractSettings ExtractSettings::defaults(unsigned) { return ExtractSettings{}; }

template <class J>
void ExtractSettings::write(J& obj) const {
  obj["layout"] = std::string(name_of(layout));
  obj["pageSeparator"] = std::string(name_of(pageSeparator));
  obj["lineEndings"] = std::string(name_of(lineEndings));
  obj["dehyphenate"] = dehyphenate;
  put_redact_settings(obj, redact);
}
template void ExtractSettings::write(nlohmann::json&) const;
template void ExtractSettings::write(ordered_json&) const;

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

// Unlike OCR, this leaves the chosen redact style as it is.
void ExtractSettings::normalize() { redact.normalize_terms(); }

// ---- compress ----

CompressSettings CompressSettings::defaults(unsigned) { return CompressSettings{}; }

template <class J>
void CompressSettings::write(J& obj) const {
  obj["preset"] = std::string(name_of(preset));
  obj["targetDpi"] = targetDpi;
  obj["jpegQuality"] = jpegQuality;
  obj["reduceColours"] = reduceColours;
  obj["removeMetadata"] = removeMetadata;
  obj["removeThumbnails"] = removeThumbnails;
  obj["invalidateSignatures"] = invalidateSignatures;
}
template void CompressSettings::write(nlohmann::json&) const;
template void CompressSettings::write(ordered_json&) const;

Result<CompressSettings> CompressSettings::from_value(const nlohmann::json& obj) {
  using namespace settings_read;
  CompressSettings s;
  KESLO_READ(read_enum(obj, "preset", s.preset, kPresetNames));
  KESLO_READ(read_u32(obj, "targetDpi", s.targetDpi));
  KESLO_READ(read_u32(obj, "jpegQuality", s.jpegQuality));
  // "pngquant" is an older name of the same key: both together are one key given twice.
  const bool has_new = obj.contains("reduceColours"), has_old = obj.contains("pngquant");
  // The message names the new key even though the object holds two different names, because they
  // count as one setting.
  if (has_new && has_old) return error("duplicate field `reduceColours`");
  // With neither name present, the lookup goes by the new one. Since write sets only
  // "reduceColours", an object read under the old name is written back under the new.
  KESLO_READ(read_bool(obj, has_old ? "pngquant" : "reduceColours", s.reduceColours));
  KESLO_READ(read_bool(obj, "removeMetadata", s.removeMetadata));
  KESLO_READ(read_bool(obj, "removeThumbnails", s.removeThumbnails));
  KESLO_READ(read_bool(obj, "invalidateSignatures", s.invalidateSignatures));
  return s;
}

void CompressSettings::normalize() {
  // A resolution of 20 becomes 36 and one of 1200 becomes 600. The limits apply whatever the
  // preset is.
  targetDpi = std::clamp<std::uint32_t>(targetDpi, 36, 600);
  jpegQuality = std::clamp<std::uint32_t>(jpegQuality, 10, 95);
}

// ---- split ----

SplitSettings SplitSettings::defaults(unsigned) { return SplitSettings{}; }

template <class J>
void SplitSettings::write(J& obj) const {
  obj["mode"] = std::string(name_of(mode));
  obj["every"] = every;
  // The text goes out exactly as held, without being parsed, so a malformed range survives saving
  // and loading.
  obj["ranges"] = ranges;
  obj["template"] = template_;
  obj["folderPerFile"] = folderPerFile;
}
template void SplitSettings::write(nlohmann::json&) const;
template void SplitSettings::write(ordered_json&) const;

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
  // Zero would mean parts without pages, so it becomes 1.
  every = std::clamp<std::uint32_t>(every, 1, 100000);
  // Repeats the member's initial value in the header; change both together, or a blank template
  // and a new record will differ.
  if (is_blank(template_)) template_ = "{name}_{n}";
}

// ---- merge ----

MergeSettings MergeSettings::defaults(unsigned) { return MergeSettings{}; }

// As in the other records, a key added here also needs a read in from_value at the matching place.
template <class J>
void MergeSettings::write(J& obj) const {
  obj["grouping"] = std::string(name_of(grouping));
  obj["leafFolders"] = leafFolders;
  obj["order"] = std::string(name_of(order));
  obj["bookmarks"] = bookmarks;
  obj["keepOutlines"] = keepOutlines;
  obj["blankAfterOdd"] = blankAfterOdd;
  obj["title"] = std::string(name_of(title));
}
template void MergeSettings::write(nlohmann::json&) const;
template void MergeSettings::write(ordered_json&) const;

// This record holds only enums and booleans, which have no range to limit, so its normalize is
// empty; a numeric field would need one.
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
