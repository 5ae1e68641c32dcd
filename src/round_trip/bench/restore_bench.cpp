// Restoring a long coded answer against a large matter, beside one bare scan of the same text
// with the code pattern: restore_bench [MiB] [entries] (defaults 16 and 10000).
#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "round_trip/codes.h"
#include "round_trip/restore.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Filler and a code about every 40 bytes; one code in ten is not in the matter.
std::string answer(std::size_t bytes, int entries) {
  static const char* const words[] = {"the ", "client ", "paid ", "on ", "file ", "and ", "agreed ", "with "};
  std::string text;
  text.reserve(bytes + 64);
  // The fixed seed gives the same text on every run, so timings can be compared. Unsigned
  // arithmetic wraps by definition, which the generator relies on.
  unsigned n = 12345;
  while (text.size() < bytes) {
    std::size_t filler = 0;
    while (filler < 30) {
      n = n * 1103515245u + 12345u;
      // The higher bits are used because the low bits of such a generator repeat after short
      // periods.
      const char* w = words[(n >> 16) % 8];
      text += w;
      filler += std::char_traits<char>::length(w);
    }
    n = n * 1103515245u + 12345u;
    // With 10000 entries the pick is one of 10000 + 1111 = 11111 numbers, and the codes above
    // PAN_10000 are the tenth that the matter lacks.
    const unsigned pick = (n >> 8) % static_cast<unsigned>(entries + entries / 9);
    text += "PAN_" + std::to_string(pick + 1) + ", ";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 10000;
  keslo::Matter matter{"00000000000000aa", "Bench", 1, 1, {{"version", 1}, {"entries", nlohmann::json::array()}}};
  for (int i = 1; i <= entries; ++i)
    matter.mapping["entries"].push_back({{"code", "PAN_" + std::to_string(i)}, {"value", "value " + std::to_string(i)}});
  const std::string text = answer(mib << 20, entries);

  // The first call compiles the pattern, so doing it before the clock starts keeps that cost out
  // of both timings.
  const re2::RE2& regex = keslo::build_code_regex();
  auto start = Clock::now();
  std::size_t matches = 0;
  {
    const re2::StringPiece whole(text);
    // The whole match and the three groups are asked for, as find_codes does, so the bare scan
    // does the same matching work.
    re2::StringPiece groups[4];
    std::size_t pos = 0;
    while (pos < text.size() && regex.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, groups, 4)) {
      ++matches;
      // Goes on after each match without checking it, so this is the cost of the pattern alone.
      pos = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    }
  }
  const double scan = seconds_since(start);

  start = Clock::now();
  const keslo::RestoreResult restored = keslo::restore_with_matter(matter, text);
  const double restore = seconds_since(start);

  std::printf("answer %zu MiB, %zu codes, matter of %d entries\n", mib, matches, entries);
  std::printf("bare RE2 scan:  %.3f s\n", scan);
  std::printf("restore:        %.3f s (%llu restored, %zu unknown, %zu pieces)\n", restore,
              static_cast<unsigned long long>(restored.restored), restored.unknown.size(), restored.pieces.size());
  // The ratio depends less on the machine than the two times do.
  std::printf("restore / scan: %.2fx (target <= 6x)\n", restore / scan);
  return 0;
}
