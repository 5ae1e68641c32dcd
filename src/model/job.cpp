#include "model/job.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/json_text.h"
#include "model/unicode.h"

namespace keslo {
namespace {

constexpr std::string_view kStatusNames[] = {"queued", "running", "paused", "done", "skipped", "failed", "cancelled"};
constexpr std::string_view kErrorKindNames[] = {
    "encrypted",     "invalid_input", "missing_input", "already_has_text",   "no_text", "no_savings",
    "no_bookmarks",  "digitally_signed", "output_exists", "output_error", "missing_dependency",
    "timeout",       "crashed",       "other"};
constexpr std::string_view kEngineStateNames[] = {"idle", "running", "paused"};

template <std::size_t N>
std::vector<std::string_view> names_list(const std::string_view (&names)[N]) {
  return {std::begin(names), std::end(names)};
}

template <class E, std::size_t N>
Result<E> enum_from_name(std::string_view text, const std::string_view (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return error(unknown_variant_error(text, names_list(names)));
}

template <class E, std::size_t N>
Result<E> enum_from_json(const nlohmann::json& value, const std::string_view (&names)[N]) {
  auto i = name_from_value(value, names_list(names));
  if (!i) return error(i.error());
  return static_cast<E>(*i);
}

template <class E, std::size_t N>
Result<E> enum_from_strict(const strict::Value& value, const std::string_view (&names)[N]) {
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
  if (!r) return error(r.error());
  field = std::move(*r);
  return {};
}

template <class T, class R>
Status assign(T& field, R&& r) {
  if (!r) return error(r.error());
  field = static_cast<T>(*r);
  return {};
}

const std::vector<std::string_view> kJobFields = {
    "id",       "input",   "inputs",  "name",       "groupDir",  "target",   "baseDir",
    "sizeBytes", "status", "stage",   "stageCurrent", "stageTotal", "pages", "progress",
    "output",   "outputs", "outputSize", "extra",   "message",   "errorKind", "attempts",
    "warnings", "startedAt", "finishedAt", "activeMs"};

const std::vector<bool> kJobRequired = [] {
  std::vector<bool> r(kJobFields.size(), false);
  for (std::string_view k : {"id", "input", "baseDir", "sizeBytes", "status", "stageCurrent", "progress", "attempts",
                             "warnings", "activeMs"})
    for (std::size_t i = 0; i < kJobFields.size(); ++i)
      if (kJobFields[i] == k) r[i] = true;
  return r;
}();

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

Status read_job_field(Job& job, std::size_t index, const strict::Value& v) {
  auto u64 = [](const strict::Value& x) { return strict::read_unsigned(x, kU64, "u64"); };
  auto u32 = [](const strict::Value& x) { return strict::read_unsigned(x, kU32, "u32"); };
  auto text = [](const strict::Value& x) { return strict::read_string(x); };
  switch (index) {
    case 0: return assign(job.id, u64(v));
    case 1: return assign(job.input, read_path(v));
    case 2: return assign(job.inputs, read_paths(v));
    case 3: return read_optional(v, job.name, text);
    case 4: return read_optional(v, job.groupDir, read_path);
    case 5: return read_optional(v, job.target, read_path);
    case 6: return assign(job.baseDir, read_path(v));
    case 7: return assign(job.sizeBytes, u64(v));
    case 8: return assign(job.status, enum_from_strict<JobStatus>(v, kStatusNames));
    case 9: return read_optional(v, job.stage, text);
    case 10: return assign(job.stageCurrent, strict::read_float(v));
    case 11: return read_optional(v, job.stageTotal, strict::read_float);
    case 12: return read_optional(v, job.pages, [&](const strict::Value& x) { return u32(x); });
    case 13: return assign(job.progress, strict::read_float(v));
    case 14: return read_optional(v, job.output, read_path);
    case 15: return assign(job.outputs, read_paths(v));
    case 16: return read_optional(v, job.outputSize, u64);
    case 17:
      if (v.is_null()) job.extra.reset();
      else job.extra = strict::to_json(v);
      return {};
    case 18: return read_optional(v, job.message, text);
    case 19:
      return read_optional(v, job.errorKind,
                           [](const strict::Value& x) { return enum_from_strict<JobErrorKind>(x, kErrorKindNames); });
    case 20: return assign(job.attempts, u32(v));
    case 21: return assign(job.warnings, u32(v));
    case 22: return read_optional(v, job.startedAt, u64);
    case 23: return read_optional(v, job.finishedAt, u64);
    case 24: return assign(job.activeMs, u64(v));
  }
  return {};
}

bool path_ok(const std::filesystem::path& p) { return is_valid_utf8(p.native()); }

template <class Json>
Json opt_path(const std::optional<std::filesystem::path>& p) {
  return p ? Json(p->native()) : Json(nullptr);
}

template <class Json>
Json paths_json(const std::vector<std::filesystem::path>& ps) {
  Json arr = Json::array();
  for (const auto& p : ps) arr.push_back(p.native());
  return arr;
}

template <class Json, class T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// A float field; never NaN or infinity (written as null, they would not read back).
template <class Json>
Json finite_or_null(double d) {
  return std::isfinite(d) ? Json(d) : Json(nullptr);
}

// progress and stageCurrent are required: a non-finite value that slipped past set_finite is
// written as 0.0 rather than null, so the file stays readable.
template <class Json>
Json required_float(double d) {
  return std::isfinite(d) ? Json(d) : Json(0.0);
}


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
  std::vector<std::size_t> order(kJobFields.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return kJobFields[a] < kJobFields[b]; });
  return order;
}();

void put_null(std::string& out) { out += "null"; }

void put_path(std::string& out, const std::optional<std::filesystem::path>& p) {
  if (p) json_text::append_string(out, p->native());
  else put_null(out);
}

void put_paths(std::string& out, const std::vector<std::filesystem::path>& ps) {
  out.push_back('[');
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i) out.push_back(',');
    json_text::append_string(out, ps[i].native());
  }
  out.push_back(']');
}

void put_text(std::string& out, const std::optional<std::string>& s) {
  if (s) json_text::append_string(out, *s);
  else put_null(out);
}

template <class T>
void put_number(std::string& out, const std::optional<T>& v) {
  if (v) json_text::append_unsigned(out, *v);
  else put_null(out);
}

void put_required_float(std::string& out, double d) { json_text::append_double(out, std::isfinite(d) ? d : 0.0); }

void put_field(std::string& out, const Job& job, std::size_t index) {
  switch (index) {
    case 0: return json_text::append_unsigned(out, job.id);
    case 1: return json_text::append_string(out, job.input.native());
    case 2: return put_paths(out, job.inputs);
    case 3: return put_text(out, job.name);
    case 4: return put_path(out, job.groupDir);
    case 5: return put_path(out, job.target);
    case 6: return json_text::append_string(out, job.baseDir.native());
    case 7: return json_text::append_unsigned(out, job.sizeBytes);
    case 8: return json_text::append_string(out, name_of(job.status));
    case 9: return put_text(out, job.stage);
    case 10: return put_required_float(out, job.stageCurrent);
    case 11:
      if (job.stageTotal) return json_text::append_double(out, *job.stageTotal);
      return put_null(out);
    case 12: return put_number(out, job.pages);
    case 13: return put_required_float(out, job.progress);
    case 14: return put_path(out, job.output);
    case 15: return put_paths(out, job.outputs);
    case 16: return put_number(out, job.outputSize);
    case 17:
      if (job.extra) out += dump_compact(*job.extra);  // usually absent; any JSON value when present
      else put_null(out);
      return;
    case 18: return put_text(out, job.message);
    case 19:
      if (job.errorKind) return json_text::append_string(out, name_of(*job.errorKind));
      return put_null(out);
    case 20: return json_text::append_unsigned(out, job.attempts);
    case 21: return json_text::append_unsigned(out, job.warnings);
    case 22: return put_number(out, job.startedAt);
    case 23: return put_number(out, job.finishedAt);
    case 24: return json_text::append_unsigned(out, job.activeMs);
  }
}

template <class Json>
Result<Json> build_job(const Job& job) {
  if (!job_paths_ok(job)) return error(std::string(kInvalidUtf8PathError));

  Json j = Json::object();
  j["id"] = job.id;
  j["input"] = job.input.native();
  j["inputs"] = paths_json<Json>(job.inputs);
  j["name"] = opt<Json>(job.name);
  j["groupDir"] = opt_path<Json>(job.groupDir);
  j["target"] = opt_path<Json>(job.target);
  j["baseDir"] = job.baseDir.native();
  j["sizeBytes"] = job.sizeBytes;
  j["status"] = std::string(name_of(job.status));
  j["stage"] = opt<Json>(job.stage);
  j["stageCurrent"] = required_float<Json>(job.stageCurrent);
  j["stageTotal"] = job.stageTotal ? finite_or_null<Json>(*job.stageTotal) : Json(nullptr);
  j["pages"] = opt<Json>(job.pages);
  j["progress"] = required_float<Json>(job.progress);
  j["output"] = opt_path<Json>(job.output);
  j["outputs"] = paths_json<Json>(job.outputs);
  j["outputSize"] = opt<Json>(job.outputSize);
  j["extra"] = job.extra ? Json(*job.extra) : Json(nullptr);
  j["message"] = opt<Json>(job.message);
  j["errorKind"] = job.errorKind ? Json(std::string(name_of(*job.errorKind))) : Json(nullptr);
  j["attempts"] = job.attempts;
  j["warnings"] = job.warnings;
  j["startedAt"] = opt<Json>(job.startedAt);
  j["finishedAt"] = opt<Json>(job.finishedAt);
  j["activeMs"] = job.activeMs;
  return j;
}

}  // namespace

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

std::vector<std::filesystem::path> Job::input_files() const {
  if (!inputs.empty()) return inputs;
  return {input};
}

std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;  // also NaN
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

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
  job.attempts = 0;
}

Result<ordered_json> job_to_json(const Job& job) { return build_job<ordered_json>(job); }
Result<nlohmann::json> job_to_value(const Job& job) { return build_job<nlohmann::json>(job); }

Status append_job_text(std::string& out, const Job& job, JobKeys keys) {
  if (!job_paths_ok(job)) return error(std::string(kInvalidUtf8PathError));
  out.push_back('{');
  for (std::size_t n = 0; n < kJobFields.size(); ++n) {
    const std::size_t index = keys == JobKeys::sorted ? kSortedFieldOrder[n] : n;
    if (n) out.push_back(',');
    out.push_back('"');
    out += kJobFields[index];  // plain ASCII names: nothing to escape
    out += "\":";
    put_field(out, job, index);
  }
  out.push_back('}');
  return {};
}

Result<Job> job_from_strict(const strict::Value& value) {
  Job job;
  Status s = strict::read_record(value, "struct Job", kJobFields, kJobRequired, kJobFields.size(),
                                 [&](std::size_t i, const strict::Value& v) { return read_job_field(job, i, v); });
  if (!s) return error(s.error());
  return job;
}

Result<Job> job_from_json_text(std::string_view text) {
  auto v = strict::parse(text);
  if (!v) return error(v.error());
  return job_from_strict(*v);
}

}  // namespace keslo
