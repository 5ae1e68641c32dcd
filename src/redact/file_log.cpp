/*
 * Turns the JSON of a redaction log into a FileLog and walks a snapshot's jobs to find such logs.
 * read_record() handles the two accepted shapes, object and array, and hands each value with its
 * field index to a switch that picks the matching take function. These return a Status, so the
 * first bad value ends the whole read. The walk keeps its position between calls, and
 * next_redaction_log() moves it on to the next job with a readable log.
 */
#include "redact/file_log.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "model/json_util.h"

namespace keslo {
namespace {

using nlohmann::json;

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Calls read(index, value) for each field given: by key in an object (other keys ignored), by
// position in an array of at most N values. A field not given keeps its default.
template <std::size_t N, class Read>
Status read_record(const json& value, const std::array<std::string_view, N>& keys, std::string_view record,
                   Read&& read) {
  // Puts the key before the error, and nested records add up: a bad count inside an item reads
  // "items: count: ...".
  auto field = [&](std::size_t i, const json& v) -> Status {
    if (Status s = read(i, v); !s) return error(std::string(keys[i]) + ": " + s.error());
    return {};
  };
  if (value.is_object()) {
    // Goes by the key table, so of several bad fields the first in table order is reported,
    // whatever the order in the JSON.
    for (std::size_t i = 0; i < N; ++i) {
      const auto it = value.find(keys[i]);
      if (it == value.end()) continue;
      if (Status s = field(i, *it); !s) return s;
    }
    return {};
  }
  if (value.is_array()) {
    // A longer array is refused before any field is read; a shorter one leaves the trailing fields
    // at their defaults.
    if (value.size() > N) {
      return error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(record) +
                   " with at most " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (Status s = field(i, value[i]); !s) return s;
    }
    return {};
  }
  return error("invalid type: " + describe_json(value) + ", expected " + std::string(record));
}

template <class T>
Status take(Result<T> got, T& into) {
  if (!got) return error(got.error());
  into = std::move(*got);
  return {};
}

Status take_u32(const json& v, std::uint32_t& into) {
  // take() needs the same type on both sides, and here a 64-bit result goes into a 32-bit field,
  // so the steps are written out.
  auto got = unsigned_from_value(v, kMaxU32, "u32");
  if (!got) return error(got.error());
  into = static_cast<std::uint32_t>(*got);
  return {};
}

Status take_u64(const json& v, std::uint64_t& into) { return take(unsigned_from_value(v, kMaxU64, "u64"), into); }

// "or null": null (or a missing key) is none.
template <class T, class Take>
Status take_optional(const json& v, std::optional<T>& into, Take&& take_value) {
  if (v.is_null()) {
    into.reset();
    return {};
  }
  // Read into a local first, so a failure leaves the target as it was.
  T value{};
  if (Status s = take_value(v, value); !s) return s;
  into = std::move(value);
  return {};
}

template <class T, class Take>
Status take_list(const json& v, std::vector<T>& into, Take&& take_value) {
  if (!v.is_array()) return error("invalid type: " + describe_json(v) + ", expected a sequence");
  // Cleared before the elements are read, so a failure part way leaves a partial list;
  // from_value() then drops the whole log.
  into.clear();
  into.reserve(v.size());
  for (const auto& element : v) {
    T value{};
    if (Status s = take_value(element, value); !s) return s;
    into.push_back(std::move(value));
  }
  return {};
}

template <class T, class Take>
Status take_map(const json& v, std::map<std::string, T>& into, Take&& take_value) {
  if (!v.is_object()) return error("invalid type: " + describe_json(v) + ", expected a map");
  into.clear();
  for (const auto& [key, element] : v.items()) {
    T value{};
    if (Status s = take_value(element, value); !s) return s;
    into.emplace(key, std::move(value));
  }
  return {};
}

Status take_text(const json& v, std::string& into) { return take(string_from_value(v), into); }

Status take_item(const json& value, Item& item) {
  // The order here is both the array order and the numbering of the cases below, so the two must
  // change together.
  static constexpr std::array<std::string_view, 6> keys{"tag", "kind", "count", "pages", "how", "distinct"};
  return read_record(value, keys, "struct Item", [&](std::size_t i, const json& v) -> Status {
    switch (i) {
      case 0: return take_text(v, item.tag);
      case 1: return take_text(v, item.kind);
      case 2: return take_u64(v, item.count);
      case 3: return take_list(v, item.pages, take_u32);
      case 4: return take_map(v, item.how, take_u64);
      default: return take_u64(v, item.distinct);
    }
  });
}

}  // namespace

Result<FileLog> FileLog::from_value(const json& value) {
  static constexpr std::array<std::string_view, 8> keys{"name",  "pageCount", "items", "levels",
                                                        "terms", "findNames", "style", "unreadPages"};
  FileLog log;
  // For example, ["a.pdf", 3] sets name and pageCount and leaves the other six fields at their
  // defaults.
  Status read = read_record(value, keys, "struct FileLog", [&](std::size_t i, const json& v) -> Status {
    switch (i) {
      case 0: return take_text(v, log.name);
      case 1: return take_optional(v, log.pageCount, take_u32);
      case 2: return take_list(v, log.items, take_item);
      case 3: return take_map(v, log.levels, take_text);
      case 4: return take_u64(v, log.terms);
      case 5: return take(bool_from_value(v), log.findNames);
      case 6: return take_optional(v, log.style, take_text);
      default: return take_optional(v, log.unreadPages, take_u64);
    }
  });
  if (!read) return error(read.error());
  return log;
}

RedactionLogWalk::RedactionLogWalk(const json& snapshot, std::vector<std::uint64_t> ids) : wanted(std::move(ids)) {
  if (snapshot.is_object()) {
    const auto it = snapshot.find("jobs");
    // Points into the snapshot and copies nothing.
    if (it != snapshot.end() && it->is_array()) jobs = &*it;
  }
  // The binary search in next_redaction_log() needs this order. Ids 7 and 3 become 3 and 7, but
  // the logs still come in the order of the jobs.
  std::sort(wanted.begin(), wanted.end());
}

std::optional<FileLog> next_redaction_log(RedactionLogWalk& walk) {
  if (walk.jobs == nullptr) return std::nullopt;
  while (walk.next < walk.jobs->size()) {
    // Moved on before the checks, so a job is looked at once, whether it is skipped or returned.
    const json& job = (*walk.jobs)[walk.next++];
    if (!job.is_object()) continue;
    if (!walk.wanted.empty()) {
      // With ids given, a job without a readable id is passed over; with none given, its id is not
      // looked at.
      const auto id = json_unsigned_member(&job, "id");
      if (!id || !std::binary_search(walk.wanted.begin(), walk.wanted.end(), *id)) continue;
    }
    const auto status = job.find("status");
    // A status that is not a string compares unequal, so it needs no type check.
    if (status == job.end() || *status != "done") continue;
    const auto extra = job.find("extra");
    if (extra == job.end() || !extra->is_object()) continue;
    const auto log = extra->find("redactionLog");
    if (log == extra->end()) continue;
    // A log that fails to read is dropped with its error, and the loop tries the next job.
    if (auto read = FileLog::from_value(*log)) return std::move(*read);
  }
  return std::nullopt;
}

}  // namespace keslo
