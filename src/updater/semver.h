#pragma once
// Semantic versions (SemVer 2.0.0): reading "MAJOR.MINOR.PATCH[-pre][+build]" and ordering two
// versions by precedence, which is what "newer" means to the update check.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keslo {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // The dot-separated pre-release identifiers; empty for a release. Build metadata is checked
  // when read and then dropped: it takes no part in precedence.
  std::vector<std::string> pre_release;
};

// None when `text` is not a semantic version: no leading zeros in numbers (numeric pre-release
// identifiers included), identifiers of [0-9A-Za-z-] only, none empty, numbers that fit 64 bits.
std::optional<SemVer> parse_semver(std::string_view text);

bool is_semantic_version(std::string_view text);

// Precedence: the three numbers as numbers, then a release above any of its pre-releases, then
// the pre-release identifiers left to right (numeric ones as numbers and below alphanumeric
// ones, which compare as ASCII text; a longer list wins when all before are equal).
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace keslo
