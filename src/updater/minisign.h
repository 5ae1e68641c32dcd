#pragma once
// Checks minisign signatures (Ed25519) the way `minisign -V` does, over bytes held in memory:
// the key id, the signature over the content (prehashed "ED" or legacy "Ed") and the global
// signature that makes the trusted comment trusted. Every check is required.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace keslo {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Strict base64: a length that is a multiple of 4, only the standard alphabet, at most two "="
// at the end. None otherwise.
std::optional<std::string> decode_base64(std::string_view text);

// The configured key: base64 of a two-line minisign public-key file (an untrusted comment, then
// the key line). None when it does not decode to an "Ed" key of the exact size.
std::optional<MinisignPublicKey> read_minisign_public_key(std::string_view configured);

// Verifies `signature_file` (the text of a .minisig file) over `content` with `key`. Returns
// the trusted comment, or the reason in the words the install failure shows.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::string_view content);

}  // namespace keslo
