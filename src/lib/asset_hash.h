#pragma once
// The slot of a served path in the embedded asset table. The build's generator picks the
// seed at which every path gets its own slot; the lookup still compares the whole path.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace keslo {

constexpr std::size_t asset_slot(std::uint32_t seed, std::string_view path, std::size_t slots) {
  std::uint32_t hash = 2166136261u ^ seed;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  return slots == 0 ? 0 : hash % slots;
}

}  // namespace keslo
