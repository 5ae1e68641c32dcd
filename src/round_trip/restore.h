#pragma once
// Restoring a coded text (such as an AI answer about a redacted file) with the values of one
// matter, the automatic choice of that matter, and saving the restored text.
//
// Restoring reads matters only: it writes nothing, renews nothing and takes no lock, so any
// number may run at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result.h"
#include "round_trip/matter_files.h"
#include "round_trip/matter_store.h"

namespace keslo {

struct RestorePiece {
  enum class Type { text, value, unknown };
  Type type = Type::text;
  std::string text;  // the answer's text, the value put in, or the unknown code as written
  std::string code;  // value pieces: the code the value replaced
  bool operator==(const RestorePiece&) const = default;
  // {"type", "text"} and, for a value, "code" last.
  nlohmann::ordered_json to_value() const;
};

struct RestoreResult {
  MatterSummary matter;
  std::vector<RestorePiece> pieces;  // joined, they give `text` with the unknown codes as written
  std::string text;
  std::uint64_t restored = 0;        // codes replaced, each occurrence counted
  std::vector<std::string> unknown;  // codes the matter does not know, as written, repeats kept
  // {"matter", "pieces", "text", "restored", "unknown"} in this order.
  nlohmann::ordered_json to_value() const;
};

// The text restored with this matter's codes.
RestoreResult restore_with_matter(const Matter& matter, std::string_view text);

// With an id (any text, the empty one too) that matter; without one the saved matter that knows
// the most of the text's codes.
Result<RestoreResult> restore_codes(MatterFiles& store, std::string_view text, const std::optional<std::string>& matter_id);
// The same on the process's store.
Result<RestoreResult> restore_codes(std::string_view text, const std::optional<std::string>& matter_id);

// Writes the text to the path, creating or truncating it; "Could not save it: {}".
Status save_restored_text(const std::filesystem::path& path, std::string_view text);

}  // namespace keslo
