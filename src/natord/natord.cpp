/*
 * Orders paths by first turning each into a list of texts and then comparing the lists text by
 * text, with digit runs judged as numbers and the rest by lower-cased UTF-8. Paths are split into
 * components first, so spelling differences such as doubled separators vanish before anything is
 * compared. Where the texts give no answer, the components' raw bytes decide, which makes the
 * order total. The time-based functions put a modification time in front of the same comparison.
 * No state is kept between calls, and apart from reading modification times the file system is not
 * touched.
 */
#include "natord/natord.h"

#include <sys/stat.h>

#include <algorithm>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include "model/unicode.h"

namespace keslo {
namespace {

// One component of a path, as the ordering sees it. The kinds are in tie-break order.
struct Component {
  // The declaration order is the sort order: root, then ".", then "..", then names. Moving an
  // enumerator changes how full-path ties are broken.
  enum class Kind { root, current, parent, name };
  Kind kind;
  std::string_view bytes;  // the name's bytes (kind name only)

  std::strong_ordering operator<=>(const Component& o) const {
    if (kind != o.kind) return kind <=> o.kind;
    return bytes.compare(o.bytes) <=> 0;
  }
  bool operator==(const Component& o) const = default;
};

// Splits a path the way the ordering defines it: one root for leading separators, "." only at
// the very start, repeated and trailing separators and inner "." components dropped.
std::vector<Component> components(std::string_view p) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back({Component::Kind::root, {}});
    while (i < p.size() && p[i] == '/') ++i;
  }
  // A leading root already counts as the start, so "/./a" gives root and "a", while "./a" keeps
  // its "." and gives current and "a".
  bool first = out.empty();
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    if (part == ".") {
      if (first) out.push_back({Component::Kind::current, {}});
    } else if (part == "..") {
      out.push_back({Component::Kind::parent, {}});
    } else if (!part.empty()) {
      out.push_back({Component::Kind::name, part});
    }
    if (!part.empty()) first = false;
    i = j + 1;
  }
  return out;
}

std::string component_text(const Component& c) {
  switch (c.kind) {
    case Component::Kind::root: return "/";
    case Component::Kind::current: return ".";
    case Component::Kind::parent: return "..";
    case Component::Kind::name: return utf8_lossy(c.bytes);
  }
  return {};
}

// The texts the comparison walks: relative to the base when the path lies under it, else the
// last component when it is a plain name.
std::vector<std::string> comparison_texts(std::string_view path, const std::optional<std::filesystem::path>& base) {
  const auto comps = components(path);
  std::vector<std::string> out;
  if (base) {
    const auto bc = components(base->native());
    // The size test must come first, because std::equal reads as many components from the path as
    // the base has. Whole components are compared: base "/in" matches "/in/x/2.pdf" and leaves "x"
    // and "2.pdf", but does not match "/inx/1.pdf".
    if (bc.size() <= comps.size() && std::equal(bc.begin(), bc.end(), comps.begin())) {
      for (std::size_t i = bc.size(); i < comps.size(); ++i) out.push_back(component_text(comps[i]));
      return out;
    }
  }
  // A path such as "/" or ".." yields no text here, and an empty list sorts before a non-empty
  // one.
  if (!comps.empty() && comps.back().kind == Component::Kind::name) out.push_back(component_text(comps.back()));
  return out;
}

// Full, locale-independent lower-casing (root locale), e.g. "Ä" -> "ä", final sigma handled.
std::string lower_full(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // Each conversion runs twice: the first call, with no buffer, only measures and leaves a
  // buffer-overflow status. ICU functions return at once when handed a failed status, so it has to
  // be reset before the call that writes.
  status = U_ZERO_ERROR;
  std::u16string u16(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8WithSub(u16.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  // A failed conversion falls back to the unchanged text, so the caller still gets something to
  // compare, just without case folding.
  if (U_FAILURE(status)) return std::string(text);

  status = U_ZERO_ERROR;
  // The empty locale name selects the root locale. A null pointer would select the process default
  // and make the order depend on the environment.
  int32_t lower_len = u_strToLower(nullptr, 0, u16.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
  u_strToLower(lower.data(), lower_len, u16.data(), len16, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  status = U_ZERO_ERROR;
  int32_t len8 = 0;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(len8), '\0');
  u_strToUTF8(out.data(), len8, nullptr, lower.data(), lower_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// Walks both texts run by run and stops at the first run that differs in value. "page2.pdf"
// against "page10.pdf" passes "page", then finds 2 smaller than 10 because one digit is shorter
// than two.
std::strong_ordering compare_texts(std::string_view x, std::string_view y) {
  const auto rx = split_digit_runs(x), ry = split_digit_runs(y);
  std::strong_ordering tie = std::strong_ordering::equal;
  bool tie_set = false;
  const std::size_t n = std::min(rx.size(), ry.size());
  for (std::size_t i = 0; i < n; ++i) {
    const DigitRun &a = rx[i], &b = ry[i];
    std::strong_ordering c = std::strong_ordering::equal;
    if (a.is_digits && b.is_digits) {
      // Numbers of any length: compare without leading zeros, by length, then digit by digit.
      const auto strip = [](std::string_view d) {
        const std::size_t k = d.find_first_not_of('0');
        // A run of zeros alone strips to nothing, so "0" and "000" are equal in value and smaller
        // than any other number.
        return k == std::string_view::npos ? std::string_view{} : d.substr(k);
      };
      const std::string_view da = strip(a.text), db = strip(b.text);
      c = da.size() <=> db.size();
      if (c == 0) c = da.compare(db) <=> 0;
      // Only the first difference in written length is remembered, and it counts only if all later
      // runs are equal too. For "x01y2" against "x1y02" the first pair has lengths 2 and 1, so the
      // first text sorts later whatever the second pair says.
      if (!tie_set && a.text.size() != b.text.size()) {
        tie = a.text.size() <=> b.text.size();
        tie_set = true;
      }
    } else {
      // Also taken when a digit run meets a text run; then plain byte order decides, which puts
      // "10" before "b.pdf".
      c = lower_full(a.text).compare(lower_full(b.text)) <=> 0;
    }
    if (c != 0) return c;
  }
  if (rx.size() != ry.size()) return rx.size() <=> ry.size();
  if (tie_set && tie != 0) return tie;
  // Texts that differ only in case end here: "Page2" comes before "page2" because "P" has the
  // smaller byte.
  return x.compare(y) <=> 0;
}

// The defaulted comparison goes by declaration order, so seconds must stay ahead of nanoseconds.
struct MTime {
  long long sec = 0;
  long long nsec = 0;
  auto operator<=>(const MTime&) const = default;
};

MTime mtime_of(const std::filesystem::path& p) {
  struct stat st {};
  // stat follows symbolic links, so a link is ordered by its target's time, and a dangling link
  // gets the zero time.
  if (::stat(p.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

}  // namespace

// The runs are views into the given text, which must outlive them. Neighbouring runs always differ
// in kind.
std::vector<DigitRun> split_digit_runs(std::string_view text) {
  std::vector<DigitRun> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool digits = text[i] >= '0' && text[i] <= '9';
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] >= '0' && text[j] <= '9') == digits) ++j;
    runs.push_back({text.substr(i, j - i), digits});
    i = j;
  }
  return runs;
}

std::strong_ordering natord_compare_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                                          const std::optional<std::filesystem::path>& base) {
  const auto ta = comparison_texts(a.native(), base), tb = comparison_texts(b.native(), base);
  const std::size_t n = std::min(ta.size(), tb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = compare_texts(ta[i], tb[i]);
    // A component is settled completely, case and leading zeros included, before the next one is
    // looked at: "A/2.pdf" precedes "a/1.pdf" under a common base.
    if (c != 0) return c;
  }
  if (ta.size() != tb.size()) return ta.size() <=> tb.size();
  // Reached when all texts are identical, for example "/one/a.pdf" and "/two/a.pdf" without a
  // base. The original bytes are used here, so names that became equal through replacement
  // characters still differ.
  const auto ca = components(a.native()), cb = components(b.native());
  return std::lexicographical_compare_three_way(ca.begin(), ca.end(), cb.begin(), cb.end());
}

bool compare_by_mtime_then_natural(const std::filesystem::path& a, const std::filesystem::path& b,
                                   const std::optional<std::filesystem::path>& base) {
  const MTime ma = mtime_of(a), mb = mtime_of(b);
  if (ma != mb) return ma < mb;
  return natord_compare_paths(a, b, base) < 0;
}

void sort_natural(std::vector<std::filesystem::path>& paths, const std::optional<std::filesystem::path>& base) {
  // Stability shows only for paths with the same components, such as "a//b" and "a/b", which keep
  // their given order.
  std::stable_sort(paths.begin(), paths.end(),
                   [&](const auto& x, const auto& y) { return natord_compare_paths(x, y, base) < 0; });
}

void sort_by_mtime(std::vector<std::filesystem::path>& paths, const std::optional<std::filesystem::path>& base) {
  std::vector<std::pair<MTime, std::filesystem::path>> keyed;
  keyed.reserve(paths.size());
  // std::move is only a cast here, so mtime_of reads the path before emplace_back moves it. From
  // then on the entries of paths are moved-from until the last loop refills them.
  for (auto& p : paths) keyed.emplace_back(mtime_of(p), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return natord_compare_paths(x.second, y.second, base) < 0;
  });
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

}  // namespace keslo
