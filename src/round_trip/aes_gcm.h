#pragma once
// AES-256-GCM with a 96-bit nonce and a 128-bit tag (OpenSSL), and the system's random bytes.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keslo {

inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

using AesKey = std::array<unsigned char, kAesKeyBytes>;
using GcmNonce = std::array<unsigned char, kGcmNonceBytes>;

// The ciphertext followed by the tag; none when OpenSSL fails.
std::optional<std::string> aes_gcm_seal(const AesKey& key, const GcmNonce& nonce, std::string_view aad,
                                        std::string_view plaintext);

// The plaintext of ciphertext ‖ tag; none when it is shorter than the tag or does not verify.
std::optional<std::string> aes_gcm_open(const AesKey& key, const GcmNonce& nonce, std::string_view aad,
                                        std::string_view sealed);

// Fills `out` from the system random source (getentropy); false when it fails.
bool system_random(std::span<unsigned char> out);

}  // namespace keslo
