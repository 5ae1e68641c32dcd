#pragma once
// The embedded frontend: every file of the frontend's build output, Brotli-compressed into
// the executable at build time and looked up by the path at which the page requests it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keslo {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/..."
  std::string_view content_type;
  std::size_t served_size;        // bytes after decompression
  std::size_t stored_size;        // bytes as stored
  const unsigned char* stored;    // Brotli stream
};

// The table, in slot order.
std::span<const EmbeddedAsset> embedded_assets();

// The decompressed bytes and content type of `path`, or nothing when the table has no such
// path (or its bytes do not decompress to their recorded size).
struct AssetBytes {
  std::string content_type;
  std::string bytes;
};
std::optional<AssetBytes> find_asset(std::string_view path);

}  // namespace keslo
