#pragma once
// The redaction log a worker returns for one file under "redactionLog" in its "done" extras,
// and how the logs of chosen finished jobs are collected from an engine snapshot. A log holds
// counts, pages and settings only, never a hidden value; its file name is already redacted.
// Member names are the JSON keys.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result.h"

namespace keslo {

// One kind of information found in a file.
struct Item {
  std::string tag;                          // "NAME", "REDACTED" or the label of what was found
  std::string kind;                         // category key: "names", "account", ...
  std::uint64_t count = 0;
  std::vector<std::uint32_t> pages;         // as reported: any order, repeats allowed
  std::map<std::string, std::uint64_t> how; // "mask", "code", "tag" or another word -> occurrences
  std::uint64_t distinct = 0;

  bool operator==(const Item&) const = default;
};

struct FileLog {
  std::string name;
  std::optional<std::uint32_t> pageCount;
  std::vector<Item> items;
  std::map<std::string, std::string> levels;  // category key -> "keep", "partial", "full"
  std::uint64_t terms = 0;
  bool findNames = false;
  std::optional<std::string> style;
  std::optional<std::uint64_t> unreadPages;

  bool operator==(const FileLog&) const = default;

  // Lenient: an object (unknown keys ignored, missing keys defaulted) or an array of at most 8
  // values in key order, each item likewise (at most 6). Null only for pageCount, style and
  // unreadPages. Any value of a wrong type makes the whole log unreadable; the error says which.
  static Result<FileLog> from_value(const nlohmann::json& value);
};

// Walks the "jobs" of an engine snapshot in queue order (whatever the order of the ids). A job
// gives its log when the ids are empty or hold its id, its status is "done" and its
// extra."redactionLog" reads; every other job is passed over without a word. The snapshot must
// outlive the walk.
struct RedactionLogWalk {
  RedactionLogWalk(const nlohmann::json& snapshot, std::vector<std::uint64_t> ids);

  const nlohmann::json* jobs = nullptr;  // none when the snapshot has no "jobs" array
  std::vector<std::uint64_t> wanted;     // sorted
  std::size_t next = 0;
};

// The next log of the walk, or none at its end.
std::optional<FileLog> next_redaction_log(RedactionLogWalk& walk);

}  // namespace keslo
