/*
 * Looks up frontend files in a generated table by hashing the requested path to a single slot, and
 * decompresses a match into a new buffer on every call.
 */
#include "lib/assets.h"

#include <brotli/decode.h>

#include "lib/asset_hash.h"

namespace keslo {

namespace generated {
extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;
extern const std::uint32_t kAssetSeed;
}  // namespace generated

std::span<const EmbeddedAsset> embedded_assets() {
  return {generated::kAssets, generated::kAssetCount};
}

std::optional<AssetBytes> find_asset(std::string_view path) {
  // asset_slot answers 0 for an empty table, where there is no entry to read.
  if (generated::kAssetCount == 0) return std::nullopt;
  const EmbeddedAsset& entry =
      generated::kAssets[asset_slot(generated::kAssetSeed, path, generated::kAssetCount)];
  if (entry.path != path) return std::nullopt;
  AssetBytes out{std::string(entry.content_type), std::string(entry.served_size, '\0')};
  // Passed in as the buffer's capacity and set to the bytes written, so a short result is caught
  // too.
  std::size_t size = out.bytes.size();
  if (BrotliDecoderDecompress(entry.stored_size, entry.stored, &size,
                              reinterpret_cast<std::uint8_t*>(out.bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.served_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace keslo
