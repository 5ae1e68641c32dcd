/*
 * Turns the collected file logs into the bytes of one PDF. It goes over the logs twice: first to
 * add up the totals and summary rows, which are drawn ahead of the sections, then to draw a
 * section for each file. Both parts write to one Report, and its baseline `y` is the state they
 * share: a paragraph or row starts where the one before left it, so the order of calls is the
 * order on the page. The text helpers touch no page and only build strings.
 */
#include "report/redaction_log_pdf.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "report/pdf_writer.h"

namespace keslo {
namespace {

constexpr bool kBold = true;
constexpr bool kRegular = false;

constexpr std::string_view kIntroduction =
    "This log lists what was hidden in each file: the type of information, how many times it was found, how many "
    "different values there were, and on which pages. It never contains the hidden values, their partly masked "
    "forms, the listed names and words, or which code stands for which value. File names are shown with what was "
    "found in them hidden. Redaction works from labels, formats and checksums, and can miss things: check each "
    "file yourself.";

// `key` is matched against both an item's kind and the keys of a log's levels; `label` is what the
// settings line prints.
struct Category {
  std::string_view key;
  std::string_view label;
};
// The settings line follows this order, and the summary sorts kinds by it (others last).
constexpr std::array<Category, 8> kCategories{{
    {"names", "Names and your words"},
    {"account", "Bank accounts"},
    {"card", "Cards"},
    {"govId", "Government IDs"},
    {"email", "Emails"},
    {"phone", "Phone numbers"},
    {"dob", "Dates of birth"},
    {"address", "Addresses"},
}};

// The index in the table, 0 for "names" to 7 for "address". Unknown kinds all get 8, so among
// themselves only their tags decide the order.
std::size_t kind_order(std::string_view kind) {
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    if (kCategories[i].key == kind) return i;
  }
  return kCategories.size();
}

// Any other tag comes back as a view into the argument, so the string passed in must outlive the
// result.
std::string_view row_label(const std::string& tag) {
  if (tag == "NAME") return "Names found automatically";
  if (tag == "REDACTED") return "Your list of names and words";
  return tag;
}

std::string_view plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// "{n} {noun}" with the plural "s" unless n is exactly 1.
std::string counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + std::string(plural(n));
}

std::string_view it_or_them(std::uint64_t n) { return n == 1 ? "it" : "them"; }

// Counts come from outside; a sum that would wrap stays at the largest number instead.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  // Comparing with max - b cannot wrap itself: for a = max - 1 and b = 3, a is above max - 3 and
  // the result is max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t items_found(const FileLog& log) {
  std::uint64_t sum = 0;
  for (const auto& item : log.items) sum = add(sum, item.count);
  return sum;
}

std::string_view level_word(const std::string& level) {
  if (level == "partial") return "partly hidden";
  if (level == "keep") return "kept";
  return "hidden";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

struct SummaryRow {
  std::uint64_t found = 0;
  std::uint64_t files = 0;  // items with this key, over all files
};
using SummaryKey = std::pair<std::size_t, std::string>;  // (kind order, tag bytes)

// A bold header row, the rule 4 below it, and the baseline 8 below the rule.
void table_header(Report& report, const std::array<std::string_view, 5>& cells) {
  report.table_row(kBold, cells);
  // Read only after the row is drawn, since table_row may have moved to a new page and changed
  // `y`.
  const float rule_y = report.y - 4.0f;
  report.rule(rule_y);
  report.y = rule_y - 8.0f;
}

void file_section(Report& report, const FileLog& log) {
  // The gap comes off before the check, so a baseline of 150 still stays (150 - 14 - 80 = 56) and
  // 149 moves on. new_page resets `y`, which drops the gap.
  report.y = report.y - 14.0f;
  // A section never starts within 80 points of the bottom margin.
  if (report.y - 80.0f < kPageBottom) report.new_page();
  report.paragraph(kBold, log.name.empty() ? "(no name)" : log.name, 12.0f);

  const std::uint64_t found = items_found(log);
  std::vector<std::string> facts;
  // An unknown page count leaves the fact out, while a known count of zero prints "0 pages".
  if (log.pageCount) facts.push_back(counted(*log.pageCount, "page"));
  facts.push_back(counted(found, "item") + " hidden");
  report.paragraph(kRegular, joined(facts, " · "), 9.0f);
  report.paragraph(kRegular, settings_text(log), 8.0f);

  // Rows whose counts are all zero bring this line too, and their table still follows, because the
  // return below asks only whether there are rows.
  if (log.items.empty() || found == 0) {
    report.paragraph(kBold, "Nothing was found to hide in this file: check it yourself.", 9.0f);
  }
  if (log.unreadPages && *log.unreadPages > 0) {
    report.paragraph(kBold,
                     counted(*log.unreadPages, "page") + " had no text that could be read: check " +
                         std::string(it_or_them(*log.unreadPages)) + " yourself.",
                     9.0f);
  }
  if (log.items.empty()) return;
  report.y = report.y - 4.0f;
  table_header(report, {"Type", "Found", "Different", "Pages", "Hidden as"});
  for (const auto& item : log.items) {
    // The cells are views, so the strings behind them must live until table_row returns.
    const std::string count = std::to_string(item.count);
    const std::string distinct = std::to_string(item.distinct);
    const std::string pages = pages_text(item.pages);
    const std::string how = hidden_as_text(item.how);
    report.table_row(kRegular, {row_label(item.tag), count, distinct, pages, how});
  }
}

}  // namespace

// Works on its own copy. Pages 5, 3, 4, 4, 9 sort and shrink to 3, 4, 5, 9 and give "3-5, 9".
std::string pages_text(std::vector<std::uint32_t> pages) {
  std::sort(pages.begin(), pages.end());
  // std::unique drops only neighbouring repeats, so it relies on the sort.
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < pages.size();) {
    // `last` walks to the end of the run. The comparison is made in 64 bits, where adding 1 to the
    // largest 32-bit page number cannot wrap to 0.
    std::size_t last = i;
    while (last + 1 < pages.size() && std::uint64_t{pages[last + 1]} == std::uint64_t{pages[last]} + 1) ++last;
    runs.push_back(last == i ? std::to_string(pages[i])
                             : std::to_string(pages[i]) + "-" + std::to_string(pages[last]));
    i = last + 1;
  }
  return joined(runs, ", ");
}

// For code 2, mask 0 and tag 1 the result is "2 as a code, 1 as its type". With no non-zero entry
// it is empty.
std::string hidden_as_text(const std::map<std::string, std::uint64_t>& how) {
  std::vector<std::string> phrases;
  for (const auto& [key, n] : how) {  // std::map: byte order of the keys
    if (n == 0) continue;
    const std::string count = std::to_string(n);
    if (key == "mask") {
      phrases.push_back(count + " masked");
    } else if (key == "code") {
      phrases.push_back(count + " as a code");
    } else if (key == "tag") {
      phrases.push_back(count + " as its type");
    } else {
      // A key without wording of its own is shown as it stands, so its count is not lost.
      phrases.push_back(count + " " + key);
    }
  }
  return joined(phrases, ", ");
}

std::string settings_text(const FileLog& log) {
  std::vector<std::string> parts;
  // Looping over the table instead of the levels fixes the order, and leaves out level keys the
  // table does not have.
  for (const auto& category : kCategories) {
    const auto it = log.levels.find(std::string(category.key));
    if (it != log.levels.end()) parts.push_back(std::string(category.label) + ": " + std::string(level_word(it->second)));
  }
  if (log.terms > 0) {
    parts.push_back(std::to_string(log.terms) + " listed name" + std::string(plural(log.terms)) + " or word" +
                    std::string(plural(log.terms)));
  }
  if (log.findNames) parts.push_back("names found automatically");
  if (log.style == "codes") parts.push_back("values replaced by codes that can be put back");
  return "Settings: " + joined(parts, "; ");
}

std::string build_redaction_log(const RedactionLogHeader& header, const std::vector<FileLog>& logs) {
  std::uint64_t pages = 0, items = 0, empty_files = 0, unread = 0;
  std::map<SummaryKey, SummaryRow> summary;
  for (const auto& log : logs) {
    if (log.pageCount) pages = add(pages, *log.pageCount);
    const std::uint64_t found = items_found(log);
    items = add(items, found);
    // The same test as in file_section, so this number equals the number of sections that carry
    // the warning.
    if (log.items.empty() || found == 0) ++empty_files;
    if (log.unreadPages) unread = add(unread, *log.unreadPages);
    for (const auto& item : log.items) {
      // The first item with a key creates a row of zeros. The kind order leads the key, so the map
      // already iterates in the order the table is printed.
      SummaryRow& row = summary[{kind_order(item.kind), item.tag}];
      row.found = add(row.found, item.count);
      ++row.files;
    }
  }

  Report report;
  report.paragraph(kBold, "Redaction log", 20.0f);
  // Gaps like this one move `y` without a page check; the next paragraph makes that check before
  // it draws.
  report.y = report.y - 4.0f;
  report.paragraph(kRegular, header.label + " · Keslo PDF Tools " + header.version + " · Saved " + header.when, 10.0f);
  report.y = report.y - 6.0f;
  report.paragraph(kRegular, kIntroduction, 9.0f);
  report.y = report.y - 10.0f;
  report.paragraph(kBold, "Summary", 13.0f);
  report.paragraph(kRegular,
                   counted(logs.size(), "file") + " · " + counted(pages, "page") + " · " + counted(items, "item") +
                       " hidden",
                   10.0f);
  if (empty_files > 0) {
    report.paragraph(kBold,
                     counted(empty_files, "file") + " with nothing found to hide: check " +
                         std::string(it_or_them(empty_files)) + " yourself.",
                     10.0f);
  }
  if (unread > 0) {
    report.paragraph(kBold,
                     counted(unread, "page") + " with no text that could be read: check " +
                         std::string(it_or_them(unread)) + " yourself.",
                     10.0f);
  }
  if (!summary.empty()) {
    report.y = report.y - 6.0f;
    // A row has five cells, so the two unused columns are passed as empty text.
    table_header(report, {"Type", "Found", "Files", "", ""});
    for (const auto& [key, row] : summary) {
      const std::string found = std::to_string(row.found);
      const std::string files = std::to_string(row.files);
      report.table_row(kRegular, {row_label(key.second), found, files, "", ""});
    }
  }
  for (const auto& log : logs) file_section(report, log);
  return report.serialize();
}

}  // namespace keslo
