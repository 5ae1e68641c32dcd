/*
 * Converts jobs and their enums to and from JSON, and resets a job's fields between runs. One
 * table, kJobFields, drives both directions: reading goes through strict::read_record, which calls
 * a row's read function for a key, and writing calls a row's put function. Put gives a FieldValue
 * that borrows from the job, and this is either appended as text or turned into a JSON object.
 * Both writers first check that every path is valid UTF-8. The enums are stored by name, found by
 * position in the name arrays.
 */
#include "model/job.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <variant>

#include "model/json_text.h"
#include "model/unicode.h"

namespace keslo {
namespace {

// The position of a name is the numeric value of its enumerator, in this and the two arrays below.
// Order and length must match the enums, because the casts in both directions check nothing; a
// name inserted in the middle would shift all later ones.
constexpr std::string_view kStatusNames[] = {"queued", "running", "paused", "done", "skipped", "failed", "cancelled"};
constexpr std::string_view kErrorKindNames[] = {
    "encrypted",     "invalid_input", "missing_input", "already_has_text",   "no_text", "no_savings",
    "no_bookmarks",  "digitally_signed", "output_exists", "output_error", "missing_dependency",
    "timeout",       "crashed",       "other"};
constexpr std::string_view kEngineStateNames[] = {"idle", "running", "paused"};

// The array length is deduced from the argument, so a list cannot get out of step with its names.
template <std::size_t N>
std::vector<std::string_view> names_list(const std::string_view (&names)[N]) {
  return {std::begin(names), std::end(names)};
}

template <class E, std::size_t N>
Result<E> enum_from_name(std::string_view text, const std::string_view (&names)[N]) {
  // An exact, case-sensitive match whose index becomes the enum value: "paused" is at index 2 in
  // kStatusNames and gives the status with value 2.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return error(unknown_variant_error(text, names_list(names)));
}

template <class E, std::size_t N>
Result<E> enum_from_json(const nlohmann::json& value, const std::string_view (&names)[N]) {
  // The lookup returns a position in the list, which is cast in the same way as in enum_from_name.
  auto i = name_from_value(value, names_list(names));
  if (!i) return error(i.error());
  return static_cast<E>(*i);
}

template <class E, std::size_t N>
Result<E> enum_from_strict(const strict::Value& value, const std::string_view (&names)[N]) {
  // The kind is tested first, so that a number or null is reported as a wrong type and not as an
  // unknown name.
  if (value.kind != strict::Value::Kind::string)
    return error("invalid type: " + strict::describe(value) + ", expected a string");
  return enum_from_name<E>(value.text, names);
}

// Paths with NUL inside would be cut short at the system call and name another file.
Result<std::filesystem::path> read_path(const strict::Value& v) {
  if (v.kind != strict::Value::Kind::string) return error("invalid type: " + strict::describe(v) + ", expected a path");
  if (v.text.find('\0') != std::string::npos) return error("path contains a NUL character");
  return std::filesystem::path(v.text);
}

// One bad item fails the whole list. Null is not an array and is refused too, so "inputs" and
// "outputs" may be left out but not set to null.
Result<std::vector<std::filesystem::path>> read_paths(const strict::Value& v) {
  if (v.kind != strict::Value::Kind::array)
    return error("invalid type: " + strict::describe(v) + ", expected a sequence");
  std::vector<std::filesystem::path> out;
  for (const auto& item : v.items) {
    auto p = read_path(item);
    if (!p) return error(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

// Optional fields: null reads as absent.
template <class T, class F>
Status read_optional(const strict::Value& v, std::optional<T>& field, F&& read) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  auto r = read(v);
  // On an error the field keeps its earlier value and the message goes up to the caller.
  if (!r) return error(r.error());
  field = std::move(*r);
  return {};
}

// The cast narrows 64-bit results into 32-bit fields. That loses nothing for attempts and
// warnings, because read_u32 has already refused larger numbers.
template <class T, class R>
Status assign(T& field, R&& r) {
  if (!r) return error(r.error());
  field = static_cast<T>(*r);
  return {};
}

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

Result<std::uint64_t> read_u64(const strict::Value& v) { return strict::read_unsigned(v, kU64, "u64"); }
// Returns 64 bits but accepts at most 4294967295, the limit that makes later narrowing to 32 bits
// exact.
Result<std::uint64_t> read_u32(const strict::Value& v) { return strict::read_unsigned(v, kU32, "u32"); }
Result<std::string> read_text(const strict::Value& v) { return strict::read_string(v); }

// A field's value as both writers see it, borrowed from the job: null, an unsigned number, a
// float, a text, a list of paths, or any JSON value.
using FieldValue = std::variant<std::nullptr_t, std::uint64_t, double, std::string_view,
                                const std::vector<std::filesystem::path>*, const nlohmann::json*>;

FieldValue number(std::uint64_t n) { return n; }
template <class T>
FieldValue number(const std::optional<T>& n) {
  return n ? FieldValue(std::uint64_t{*n}) : FieldValue(nullptr);
}
// The view points into the job's own string, so the result may only be used while the job exists
// and is unchanged.
FieldValue text(const std::optional<std::string>& t) { return t ? FieldValue(std::string_view(*t)) : nullptr; }
// Takes the path's bytes as they are. The writers call job_paths_ok before they ask for any field.
FieldValue path(const std::optional<std::filesystem::path>& p) {
  return p ? FieldValue(std::string_view(p->native())) : nullptr;
}
// progress and stageCurrent are required: a non-finite value that slipped past set_finite is
// written as 0.0 rather than null, so the file stays readable.
FieldValue required_float(double d) { return std::isfinite(d) ? d : 0.0; }
// An optional float; never NaN or infinity (written as null, they would not read back).
FieldValue optional_float(const std::optional<double>& d) {
  return d && std::isfinite(*d) ? FieldValue(*d) : FieldValue(nullptr);
}

using V = strict::Value;

// The 25 keys in declaration order: whether the stored record must have it, how it is read,
// and what is written.
struct JobField {
  std::string_view key;
  bool required;
  // Plain function pointers, so the lambdas in the table cannot capture anything and must work
  // from their arguments alone.
  Status (*read)(Job&, const V&);
  FieldValue (*put)(const Job&);
};

// A new field needs a row here; the key list, the required flags and the sorted order are derived
// from the table. A field that holds a path must also be added to job_paths_ok. The row's position
// sets its place in the declared order.
const JobField kJobFields[] = {
    {"id", true, [](Job& j, const V& v) { return assign(j.id, read_u64(v)); },
     [](const Job& j) { return number(j.id); }},
    {"input", true, [](Job& j, const V& v) { return assign(j.input, read_path(v)); },
     [](const Job& j) { return FieldValue(std::string_view(j.input.native())); }},
    {"inputs", false, [](Job& j, const V& v) { return assign(j.inputs, read_paths(v)); },
     [](const Job& j) { return FieldValue(&j.inputs); }},
    {"name", false, [](Job& j, const V& v) { return read_optional(v, j.name, read_text); },
     [](const Job& j) { return text(j.name); }},
    {"groupDir", false, [](Job& j, const V& v) { return read_optional(v, j.groupDir, read_path); },
     [](const Job& j) { return path(j.groupDir); }},
    {"target", false, [](Job& j, const V& v) { return read_optional(v, j.target, read_path); },
     [](const Job& j) { return path(j.target); }},
    {"baseDir", true, [](Job& j, const V& v) { return assign(j.baseDir, read_path(v)); },
     [](const Job& j) { return FieldValue(std::string_view(j.baseDir.native())); }},
    {"sizeBytes", true, [](Job& j, const V& v) { return assign(j.sizeBytes, read_u64(v)); },
     [](const Job& j) { return number(j.sizeBytes); }},
    {"status", true, [](Job& j, const V& v) { return assign(j.status, enum_from_strict<JobStatus>(v, kStatusNames)); },
     [](const Job& j) { return FieldValue(name_of(j.status)); }},
    {"stage", false, [](Job& j, const V& v) { return read_optional(v, j.stage, read_text); },
     [](const Job& j) { return text(j.stage); }},
    {"stageCurrent", true, [](Job& j, const V& v) { return assign(j.stageCurrent, strict::read_float(v)); },
     [](const Job& j) { return required_float(j.stageCurrent); }},
    {"stageTotal", false, [](Job& j, const V& v) { return read_optional(v, j.stageTotal, strict::read_float); },
     [](const Job& j) { return optional_float(j.stageTotal); }},
    {"pages", false, [](Job& j, const V& v) { return read_optional(v, j.pages, read_u32); },
     [](const Job& j) { return number(j.pages); }},
    {"progress", true, [](Job& j, const V& v) { return assign(j.progress, strict::read_float(v)); },
     [](const Job& j) { return required_float(j.progress); }},
    {"output", false, [](Job& j, const V& v) { return read_optional(v, j.output, read_path); },
     [](const Job& j) { return path(j.output); }},
    {"outputs", false, [](Job& j, const V& v) { return assign(j.outputs, read_paths(v)); },
     [](const Job& j) { return FieldValue(&j.outputs); }},
    {"outputSize", false, [](Job& j, const V& v) { return read_optional(v, j.outputSize, read_u64); },
     [](const Job& j) { return number(j.outputSize); }},
    {"extra", false,
     [](Job& j, const V& v) {
       // Null clears the value, so a null "extra" and an absent one read alike. Anything else is
       // kept as it is, whatever its shape, so this reader reports no error of its own.
       if (v.is_null()) j.extra.reset();
       else j.extra = strict::to_json(v);
       return Status{};
     },
     [](const Job& j) { return j.extra ? FieldValue(&*j.extra) : FieldValue(nullptr); }},
    {"message", false, [](Job& j, const V& v) { return read_optional(v, j.message, read_text); },
     [](const Job& j) { return text(j.message); }},
    {"errorKind", false,
     [](Job& j, const V& v) {
       // The inner lambda supplies the list of names, since read_optional calls its reader with
       // the value alone.
       return read_optional(v, j.errorKind,
                            [](const V& x) { return enum_from_strict<JobErrorKind>(x, kErrorKindNames); });
     },
     [](const Job& j) { return j.errorKind ? FieldValue(name_of(*j.errorKind)) : FieldValue(nullptr); }},
    {"attempts", true, [](Job& j, const V& v) { return assign(j.attempts, read_u32(v)); },
     [](const Job& j) { return number(j.attempts); }},
    {"warnings", true, [](Job& j, const V& v) { return assign(j.warnings, read_u32(v)); },
     [](const Job& j) { return number(j.warnings); }},
    {"startedAt", false, [](Job& j, const V& v) { return read_optional(v, j.startedAt, read_u64); },
     [](const Job& j) { return number(j.startedAt); }},
    {"finishedAt", false, [](Job& j, const V& v) { return read_optional(v, j.finishedAt, read_u64); },
     [](const Job& j) { return number(j.finishedAt); }},
    {"activeMs", true, [](Job& j, const V& v) { return assign(j.activeMs, read_u64(v)); },
     [](const Job& j) { return number(j.activeMs); }},
};
constexpr std::size_t kJobFieldCount = std::size(kJobFields);

// The table's keys and flags as the strict reader takes them.
const std::vector<std::string_view> kJobKeys = [] {
  std::vector<std::string_view> keys;
  for (const JobField& f : kJobFields) keys.push_back(f.key);
  return keys;
}();
// Runs parallel to kJobKeys: the same index means the same field.
const std::vector<bool> kJobRequired = [] {
  std::vector<bool> required;
  for (const JobField& f : kJobFields) required.push_back(f.required);
  return required;
}();

// File names on POSIX systems may hold any bytes except NUL and slash, but JSON text has to be
// valid Unicode.
bool path_ok(const std::filesystem::path& p) { return is_valid_utf8(p.native()); }

// Covers the seven path fields, with the optional ones checked only when set. A path left out here
// would reach the writers unchecked.
bool job_paths_ok(const Job& job) {
  if (!path_ok(job.input) || !path_ok(job.baseDir) || (job.groupDir && !path_ok(*job.groupDir)) ||
      (job.target && !path_ok(*job.target)) || (job.output && !path_ok(*job.output)))
    return false;
  for (const auto& p : job.inputs)
    if (!path_ok(p)) return false;
  for (const auto& p : job.outputs)
    if (!path_ok(p)) return false;
  return true;
}

// Field order of the sorted (value) form: the declared names in byte order, as a sorted
// nlohmann object would keep them.
const std::vector<std::size_t> kSortedFieldOrder = [] {
  // Holds indexes into kJobFields, not keys. The sorted form begins with "activeMs", "attempts",
  // "baseDir", so the list begins with 24, 20, 6.
  std::vector<std::size_t> order(kJobFieldCount);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](std::size_t a, std::size_t b) { return kJobFields[a].key < kJobFields[b].key; });
  return order;
}();

// Writes one value as JSON text. It must treat each kind of FieldValue just as field_json does, or
// the two written forms of a job would differ.
void append_field(std::string& out, const FieldValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) {
    out += "null";
  } else if (const auto* n = std::get_if<std::uint64_t>(&value)) {
    json_text::append_unsigned(out, *n);
  } else if (const auto* d = std::get_if<double>(&value)) {
    json_text::append_double(out, *d);
  } else if (const auto* t = std::get_if<std::string_view>(&value)) {
    json_text::append_string(out, *t);
  } else if (const auto* paths = std::get_if<const std::vector<std::filesystem::path>*>(&value)) {
    out.push_back('[');
    for (std::size_t i = 0; i < (*paths)->size(); ++i) {
      // A comma goes before every item but the first, so an empty list comes out as [].
      if (i) out.push_back(',');
      json_text::append_string(out, (**paths)[i].native());
    }
    out.push_back(']');
  } else {
    out += dump_compact(*std::get<const nlohmann::json*>(value));  // usually absent; any JSON value when present
  }
}

// The object counterpart of append_field. Json is either the ordered or the sorting nlohmann type.
template <class Json>
Json field_json(const FieldValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) return Json(nullptr);
  if (const auto* n = std::get_if<std::uint64_t>(&value)) return Json(*n);
  if (const auto* d = std::get_if<double>(&value)) return Json(*d);
  // The text is copied here, so the finished JSON no longer depends on the job.
  if (const auto* t = std::get_if<std::string_view>(&value)) return Json(std::string(*t));
  if (const auto* paths = std::get_if<const std::vector<std::filesystem::path>*>(&value)) {
    Json arr = Json::array();
    for (const auto& p : **paths) arr.push_back(p.native());
    return arr;
  }
  // The last kind left. A kind added to FieldValue without its own branch would make std::get
  // throw std::bad_variant_access here.
  return Json(*std::get<const nlohmann::json*>(value));
}

template <class Json>
Result<Json> build_job(const Job& job) {
  if (!job_paths_ok(job)) return error(std::string(kInvalidUtf8PathError));
  Json j = Json::object();
  // Fields are inserted in table order. ordered_json keeps that order, while plain nlohmann::json
  // sorts by key, so one loop serves both forms.
  for (const JobField& f : kJobFields) j[std::string(f.key)] = field_json<Json>(f.put(job));
  return j;
}

}  // namespace

// The value is used as an index without a bounds check, so it must be a real enumerator; this
// holds for all three overloads.
std::string_view name_of(JobStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view name_of(JobErrorKind kind) { return kErrorKindNames[static_cast<std::size_t>(kind)]; }
std::string_view name_of(EngineState state) { return kEngineStateNames[static_cast<std::size_t>(state)]; }

Result<JobStatus> job_status_from_value(const nlohmann::json& value) {
  return enum_from_json<JobStatus>(value, kStatusNames);
}
Result<JobErrorKind> job_error_kind_from_value(const nlohmann::json& value) {
  return enum_from_json<JobErrorKind>(value, kErrorKindNames);
}
Result<EngineState> engine_state_from_value(const nlohmann::json& value) {
  return enum_from_json<EngineState>(value, kEngineStateNames);
}
Result<EngineState> engine_state_from_strict(const strict::Value& value) {
  return enum_from_strict<EngineState>(value, kEngineStateNames);
}

// One unknown entry refuses the whole list, so a caller never works with part of it. An empty
// array gives an empty list.
Result<std::vector<JobStatus>> parse_status_list(const nlohmann::json& value) {
  if (!value.is_array()) return error("invalid type: " + describe_json(value) + ", expected a sequence");
  std::vector<JobStatus> out;
  for (const auto& item : value) {
    auto s = job_status_from_value(item);
    if (!s) return error(s.error());
    out.push_back(*s);
  }
  return out;
}

// A job with several files lists them in inputs, which then takes precedence over input. The
// result is a copy and has at least one entry.
std::vector<std::filesystem::path> Job::input_files() const {
  if (!inputs.empty()) return inputs;
  return {input};
}

std::uint32_t saturate_u32(double value) {
  // Written as a negation because every comparison with NaN is false; "value <= 0" would let NaN
  // through to the cast.
  if (!(value > 0)) return 0;  // also NaN
  // Converting a double that does not fit is undefined behaviour, so large values are capped
  // first. 5e9 gives 4294967295, 2.9 is cut to 2, and -1 has already given 0.
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Clears only progress and timing. Status, attempts, message and outputs stay, so a caller can
// drop the traces of a run and still keep its results.
void clear_run_traces(Job& job) {
  job.stage.reset();
  job.stageTotal.reset();
  job.startedAt.reset();
  job.finishedAt.reset();
  job.stageCurrent = 0;
  job.progress = 0;
  job.activeMs = 0;
  job.warnings = 0;
}

namespace {

// What an attempt produced: its message, error kind and outputs.
void clear_results(Job& job) {
  job.message.reset();
  job.errorKind.reset();
  job.output.reset();
  job.outputSize.reset();
  job.extra.reset();
  job.outputs.clear();
}

}  // namespace

// Clearing comes first, because clear_run_traces also resets stage and startedAt, which are set
// afterwards. The attempt count goes up instead of being reset, so a job with 2 attempts now has
// 3.
void begin_attempt(Job& job, std::uint64_t now_ms) {
  clear_run_traces(job);
  clear_results(job);
  job.status = JobStatus::running;
  job.stage = "Starting";
  job.startedAt = now_ms;
  job.attempts += 1;
}

void reset_for_retry(Job& job) {
  clear_run_traces(job);
  clear_results(job);
  job.status = JobStatus::queued;
  // Unlike begin_attempt, this forgets earlier attempts, so the next run counts as the first
  // again.
  job.attempts = 0;
}

// Keeps the declared order of the fields, while job_to_value gives them sorted by key. Both fail
// if a path is not valid UTF-8.
Result<ordered_json> job_to_json(const Job& job) { return build_job<ordered_json>(job); }
Result<nlohmann::json> job_to_value(const Job& job) { return build_job<nlohmann::json>(job); }

Status append_job_text(std::string& out, const Job& job, JobKeys keys) {
  // Checked before anything is written, so on this error the caller's text is unchanged.
  if (!job_paths_ok(job)) return error(std::string(kInvalidUtf8PathError));
  out.push_back('{');
  for (std::size_t n = 0; n < kJobFieldCount; ++n) {
    // n is the place in the output. For the sorted form it is first mapped to a table row: place 0
    // becomes row 24, "activeMs".
    const JobField& field = kJobFields[keys == JobKeys::sorted ? kSortedFieldOrder[n] : n];
    if (n) out.push_back(',');
    out.push_back('"');
    out += field.key;  // plain ASCII names: nothing to escape
    out += "\":";
    append_field(out, field.put(job));
  }
  out.push_back('}');
  return {};
}

// Starts from a default job, so an optional key that is absent leaves its field at the default.
// The index passed to the callback is the position in kJobKeys, which is also the row in
// kJobFields.
Result<Job> job_from_strict(const strict::Value& value) {
  Job job;
  Status s = strict::read_record(value, "struct Job", kJobKeys, kJobRequired, kJobFieldCount,
                                 [&](std::size_t i, const strict::Value& v) { return kJobFields[i].read(job, v); });
  // A job that was only partly filled is dropped here, and the caller gets just the error.
  if (!s) return error(s.error());
  return job;
}

// Syntax errors come from the parser, and wrong or missing fields from job_from_strict; both
// arrive as the same kind of failed result.
Result<Job> job_from_json_text(std::string_view text) {
  auto v = strict::parse(text);
  if (!v) return error(v.error());
  return job_from_strict(*v);
}

}  // namespace keslo
