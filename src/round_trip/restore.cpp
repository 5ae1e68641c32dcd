/*
 * Turns the codes found in a text back into the values a matter holds for them, and can write a
 * text to a file. Without a given matter, `restore_codes` scores the listed ones by how many of
 * the found codes they know and takes the best. `restore_with_matter` then walks the codes from
 * left to right, building the full text and the list of pieces side by side, and cuts the unknown
 * codes out of the text pieces in a second pass. Saved matters are only read here.
 */
#include "round_trip/restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "round_trip/codes.h"

namespace keslo {
namespace {

// The result refers into `matter` or to a static empty array, so it must not outlive the matter.
const nlohmann::json& entries_of(const Matter& matter) {
  static const nlohmann::json kNone = nlohmann::json::array();
  if (!matter.mapping.is_object()) return kNone;
  auto entries = matter.mapping.find("entries");
  return entries == matter.mapping.end() ? kNone : *entries;
}

// Cuts every code written as one of `unknown` out of a text piece, as an unknown piece.
void split_unknown(std::string_view text, const std::unordered_set<std::string>& unknown,
                   std::vector<RestorePiece>& out) {
  std::size_t pos = 0;
  // The search runs afresh on this piece, so the positions count from the start of the piece and
  // not of the whole text.
  for (const FoundCode& code : find_codes(text)) {
    std::string written(text.substr(code.start, code.end - code.start));
    // `pos` stays where it is, so a code that is not in the set remains part of the text around
    // it.
    if (!unknown.count(written)) continue;
    if (code.start > pos) out.push_back({RestorePiece::Type::text, std::string(text.substr(pos, code.start - pos)), {}});
    out.push_back({RestorePiece::Type::unknown, std::move(written), {}});
    pos = code.end;
  }
  if (pos < text.size()) out.push_back({RestorePiece::Type::text, std::string(text.substr(pos)), {}});
}

// How many found codes (each occurrence) have a candidate the map holds.
std::uint64_t score(const std::vector<FoundCode>& codes, const CodeMap& map) {
  std::uint64_t n = 0;
  for (const FoundCode& code : codes) {
    for (const std::string& candidate : code.candidates) {
      if (map.count(candidate)) {
        ++n;
        // One known candidate is enough: a code with two known candidates still counts once.
        break;
      }
    }
  }
  return n;
}

}  // namespace

nlohmann::ordered_json RestorePiece::to_value() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  switch (type) {
    case Type::text:
      value["type"] = "text";
      break;
    case Type::value:
      value["type"] = "value";
      break;
    case Type::unknown:
      value["type"] = "unknown";
      break;
  }
  value["text"] = text;
  if (type == Type::value) value["code"] = code;
  return value;
}

nlohmann::ordered_json RestoreResult::to_value() const {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["matter"] = matter.to_value();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RestorePiece& piece : pieces) list.push_back(piece.to_value());
  value["pieces"] = std::move(list);
  value["text"] = text;
  value["restored"] = restored;
  value["unknown"] = unknown;
  return value;
}

RestoreResult restore_with_matter(const Matter& matter, std::string_view text) {
  const CodeMap map = entries_to_code_map(entries_of(matter));
  RestoreResult result;
  result.matter = summarize_matter(matter);
  // The end of the last restored code; what lies between here and the next restored one has not
  // been copied yet.
  std::size_t pos = 0;
  for (const FoundCode& code : find_codes(text)) {
    const std::string* value = nullptr;
    std::size_t which = 0;
    // Candidates are tried in their order and the first one the map holds wins; `which` remembers
    // its index for the steps below.
    for (; which < code.candidates.size(); ++which) {
      auto it = map.find(code.candidates[which]);
      if (it != map.end()) {
        value = &it->second;
        break;
      }
    }
    if (!value) {
      // `pos` is not moved, so the code is copied unchanged with the text around it. Repeated
      // occurrences are listed again.
      result.unknown.emplace_back(text.substr(code.start, code.end - code.start));
      continue;
    }
    if (code.start > pos) {
      std::string before(text.substr(pos, code.start - pos));
      result.text += before;
      result.pieces.push_back({RestorePiece::Type::text, std::move(before), {}});
    }
    result.text += *value;
    result.pieces.push_back({RestorePiece::Type::value, *value, code.candidates[which]});
    // When the second candidate is the one that matched, an "s" follows the value: "Lee" gives
    // "Lees". The "s" is a text piece of its own, so the value piece holds exactly the stored
    // value.
    if (which == 1) {
      result.text += 's';
      result.pieces.push_back({RestorePiece::Type::text, "s", {}});
    }
    ++result.restored;
    pos = code.end;
  }
  if (pos < text.size()) {
    std::string rest(text.substr(pos));
    result.text += rest;
    result.pieces.push_back({RestorePiece::Type::text, std::move(rest), {}});
  }
  if (!result.unknown.empty()) {
    const std::unordered_set<std::string> unknown(result.unknown.begin(), result.unknown.end());
    std::vector<RestorePiece> rebuilt;
    rebuilt.reserve(result.pieces.size());
    for (RestorePiece& piece : result.pieces) {
      // Values pass through whole, so a value that happens to look like an unknown code is not cut
      // up.
      if (piece.type == RestorePiece::Type::value) {
        rebuilt.push_back(std::move(piece));
      } else {
        split_unknown(piece.text, unknown, rebuilt);
      }
    }
    result.pieces = std::move(rebuilt);
  }
  return result;
}

Result<RestoreResult> restore_codes(MatterFiles& store, std::string_view text,
                                    const std::optional<std::string>& matter_id) {
  // With a matter given, a text without codes is no error: it comes back unchanged with nothing
  // restored.
  if (matter_id) {
    auto matter = store.load(*matter_id);
    if (!matter) return error(matter.error());
    return restore_with_matter(*matter, text);
  }
  const std::vector<FoundCode> codes = find_codes(text);
  if (codes.empty()) return error("There are no codes in this text");
  auto listed = store.list();
  if (!listed) return error(listed.error());
  std::optional<Matter> best;
  std::uint64_t best_score = 0;
  for (const MatterSummary& summary : *listed) {
    // A summary has no codes in it, so the matter is loaded in full; one that fails to load ends
    // the search.
    auto matter = store.load(summary.id);
    if (!matter) return error(matter.error());
    const std::uint64_t s = score(codes, entries_to_code_map(entries_of(*matter)));
    // Only a higher score replaces the best, so a tie goes to the matter listed earlier, which is
    // the more recently used one. Scores of 2, 3 and 3 pick the second, and a score of 0 is never
    // picked.
    if (s > best_score) {
      best_score = s;
      best = std::move(*matter);
    }
  }
  if (!best) return error("No saved matter has these codes");
  return restore_with_matter(*best, text);
}

Result<RestoreResult> restore_codes(std::string_view text, const std::optional<std::string>& matter_id) {
  return restore_codes(process_matter_files(), text, matter_id);
}

Status save_restored_text(const std::filesystem::path& path, std::string_view text) {
  auto failed = [] { return error(std::string("Could not save it: ") + std::strerror(errno)); };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed();
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before the close, which could overwrite errno.
      Error e = failed();
      ::close(fd);
      return e;
    }
    // A write may take less than it was given: with 1000 bytes left and 600 written, the next
    // round sends the other 400.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts towards the save.
  if (::close(fd) != 0) return failed();
  return {};
}

}  // namespace keslo
