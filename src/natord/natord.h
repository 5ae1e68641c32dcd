#pragma once
// Natural ordering of paths, the order a person expects from a file browser (page2 before
// page10, case not mattering), and the order by modification time.

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keslo {

struct DigitRun {
  std::string_view text;
  bool is_digits;  // ASCII digits only
  bool operator==(const DigitRun&) const = default;
};
// Maximal runs of ASCII digits and of everything else, in order; none for an empty text.
std::vector<DigitRun> split_digit_runs(std::string_view text);

// A total order: equal only for paths that are the same component for component. With a base,
// paths under it compare by their components relative to it; otherwise by their last
// component, the full paths breaking ties.
std::strong_ordering natord_compare_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                                          const std::optional<std::filesystem::path>& base = std::nullopt);

// Earlier modification time first (unreadable counts as 0), equal times in natural order.
// Reads both files' times at each call.
bool compare_by_mtime_then_natural(const std::filesystem::path& a, const std::filesystem::path& b,
                                   const std::optional<std::filesystem::path>& base = std::nullopt);

// Stable sorts by the two orders. The time sort reads each file's time once per sort, so a file
// that changes during the sort cannot make the comparison inconsistent.
void sort_natural(std::vector<std::filesystem::path>& paths,
                  const std::optional<std::filesystem::path>& base = std::nullopt);
void sort_by_mtime(std::vector<std::filesystem::path>& paths,
                   const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace keslo
