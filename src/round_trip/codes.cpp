/*
 * Finds codes in free text in two steps: a broad RE2 pattern proposes matches, and `accept`
 * applies the rules the pattern does not express. Accepted matches are rewritten to one spelling,
 * the table's kind word, an underscore and an upper-case suffix, so that they can be looked up in
 * the map built from a matter's entries.
 */
#include "round_trip/codes.h"

#include <algorithm>

#include <re2/re2.h>

namespace keslo {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ascii_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// "client-b" becomes "Client_B": the word comes from the table, and only the suffix changes case.
std::string code_of(std::string_view word, std::string_view suffix) {
  std::string code(word);
  code += '_';
  for (char c : suffix) code += ascii_upper(c);
  return code;
}

// The found code when the match passes the rules after the pattern, else none.
std::optional<FoundCode> accept(std::string_view text, std::size_t start, std::size_t end, std::string_view kind,
                                std::string_view separator, std::string_view suffix) {
  // A word boundary by hand: "_" and bytes outside ASCII do not join words here.
  if (start > 0 && is_ascii_alnum(text[start - 1])) return std::nullopt;
  // The pattern stops at five digits, so in "PAN_123456" it matches "PAN_12345" and the 6 that
  // follows rejects it.
  if (end < text.size() && is_ascii_alnum(text[end])) return std::nullopt;
  auto word = std::find_if(kCodeKinds.begin(), kCodeKinds.end(),
                           [&](std::string_view w) { return equal_ascii_no_case(w, kind); });
  if (word == kCodeKinds.end()) return std::nullopt;
  const bool client = *word == "Client";
  const bool digits = all_of(suffix, is_digit);
  // Rejects "Client_12" and "PAN_B": both sides are equal when Client has digits or another kind
  // has letters.
  if (client == digits) return std::nullopt;
  if (separator.empty()) {
    // "PAN12" passes, but the "s" in "clients" is not a suffix.
    if (!digits) return std::nullopt;
  } else if (all_of(separator, [](char c) { return c == ' '; })) {
    // With spaces alone, ordinary prose could match, so "Item 3" and "Client B" pass while "item
    // 3" and "Client is" do not.
    const bool plain = digits || all_of(suffix, is_ascii_upper);
    if (!plain || !is_ascii_upper(kind.front())) return std::nullopt;
  }
  if (suffix.front() == '0') return std::nullopt;
  FoundCode found{{code_of(*word, suffix)}, start, end};
  // "Client_Bs" gives "Client_BS" first and then "Client_B", as the "s" may be part of the code or
  // a plural.
  if (!digits && suffix.size() >= 2 && suffix.back() == 's') {
    found.candidates.push_back(code_of(*word, suffix.substr(0, suffix.size() - 1)));
  }
  return found;
}

}  // namespace

const std::vector<std::string_view> kCodeKinds = {
    "Aadhaar", "Account", "Address", "Licence", "Passport", "Routing", "VoterID", "Client", "Email", "GSTIN",
    "Phone",   "Card",    "IFSC",    "Item",    "DOB",      "PAN",     "SSN",     "UAN",    "UPI"};

std::string code_pattern_text() {
  std::vector<std::string_view> words = kCodeKinds;
  std::sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a < b;
  });
  std::string joined;
  for (std::string_view w : words) {
    if (!joined.empty()) joined += '|';
    joined += w;
  }
  // The first parenthesis inside the raw string closes the group of kind words. The groups are
  // kind, separator and suffix, in the order `accept` takes them.
  return "(?i)(" + joined + R"()([ _\-\\]{0,3})([A-Za-z]{1,3}|[0-9]{1,5}))";
}

const re2::RE2& build_code_regex() {
  // C++ initialises a local static once, even when several threads arrive together.
  static const re2::RE2 regex(code_pattern_text());
  return regex;
}

std::vector<FoundCode> find_codes(std::string_view text) {
  std::vector<FoundCode> found;
  const re2::RE2& regex = build_code_regex();
  if (!regex.ok()) return found;
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[4];
  std::size_t pos = 0;
  while (pos < text.size() && regex.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, groups, 4)) {
    auto offset = [&](const re2::StringPiece& g) { return static_cast<std::size_t>(g.data() - text.data()); };
    const std::size_t start = offset(groups[0]);
    const std::size_t end = start + groups[0].size();
    auto view = [](const re2::StringPiece& g) { return std::string_view(g.data(), g.size()); };
    if (auto code = accept(text, start, end, view(groups[1]), view(groups[2]), view(groups[3]))) {
      found.push_back(std::move(*code));
      pos = end;
    } else {
      // A rejected match may hide a real code. In "Item PAN 12" the pattern first takes "Item
      // PAN", and only a restart one byte on finds "PAN 12".
      pos = start + 1;
    }
  }
  return found;
}

CodeMap entries_to_code_map(const nlohmann::json& entries) {
  CodeMap map;
  if (!entries.is_array()) return map;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto code = entry.find("code");
    auto value = entry.find("value");
    // Incomplete entries are skipped, so one bad element does not lose the rest.
    if (code == entry.end() || value == entry.end() || !code->is_string() || !value->is_string()) continue;
    map.insert_or_assign(code->get<std::string>(), value->get<std::string>());
  }
  return map;
}

}  // namespace keslo
