/*
 * Encrypts and decrypts whole messages with AES-256-GCM through OpenSSL's EVP calls, and fills
 * buffers with system random bytes. Sealing and opening both begin in `start`, which sets up the
 * key, nonce and associated data, and they differ only in how they treat the tag. The nonce and
 * associated data are not part of the sealed text, so the caller must supply the same ones to open
 * it. A nonce must not be used twice with one key, or GCM loses its protection.
 */
#include "round_trip/aes_gcm.h"

#include <unistd.h>

#include <memory>

#include <openssl/evp.h>

namespace keslo {
namespace {

// Lets the unique_ptr release the context on every early return below.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// A context keyed for one message, its associated data already fed in.
CipherCtx start(bool encrypt, const AesKey& key, const GcmNonce& nonce, std::string_view aad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  // The cipher is chosen first, without key or nonce, because the nonce length must be set before
  // the nonce is handed over.
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return nullptr;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) != 1) return nullptr;
  if (init(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) return nullptr;
  int n = 0;
  // A null output pointer tells OpenSSL that these bytes are associated data: authenticated, but
  // not encrypted.
  if (!aad.empty() && update(ctx.get(), nullptr, &n, bytes_of(aad), static_cast<int>(aad.size())) != 1) return nullptr;
  return ctx;
}

}  // namespace

std::optional<std::string> aes_gcm_seal(const AesKey& key, const GcmNonce& nonce, std::string_view aad,
                                        std::string_view plaintext) {
  CipherCtx ctx = start(true, key, nonce, aad);
  if (!ctx) return std::nullopt;
  std::string out(plaintext.size() + kGcmTagBytes, '\0');
  int n = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), bytes_of(out), &n, bytes_of(plaintext), static_cast<int>(plaintext.size())) != 1)
    return std::nullopt;
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + n, &tail) != 1) return std::nullopt;
  // GCM does not pad, so the ciphertext is as long as the plaintext and the tag belongs right
  // after it.
  if (static_cast<std::size_t>(n + tail) != plaintext.size()) return std::nullopt;
  // The tag exists only after the final call.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kGcmTagBytes, bytes_of(out) + plaintext.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> aes_gcm_open(const AesKey& key, const GcmNonce& nonce, std::string_view aad,
                                        std::string_view sealed) {
  // Exactly 16 bytes is valid input: the tag of an empty plaintext.
  if (sealed.size() < kGcmTagBytes) return std::nullopt;
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kGcmTagBytes);
  std::string tag(sealed.substr(ciphertext.size()));
  CipherCtx ctx = start(false, key, nonce, aad);
  if (!ctx) return std::nullopt;
  std::string out(ciphertext.size(), '\0');
  int n = 0;
  if (!ciphertext.empty() &&
      EVP_DecryptUpdate(ctx.get(), bytes_of(out), &n, bytes_of(ciphertext), static_cast<int>(ciphertext.size())) != 1)
    return std::nullopt;
  // The expected tag must be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kGcmTagBytes, tag.data()) != 1) return std::nullopt;
  int tail = 0;
  // Until this succeeds `out` holds unverified plaintext, so a failure returns none of it.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes_of(out) + n, &tail) <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

bool system_random(std::span<unsigned char> out) {
  // getentropy gives at most 256 bytes a call.
  while (!out.empty()) {
    const std::size_t n = out.size() < 256 ? out.size() : 256;
    // A request for 600 bytes takes three calls, of 256, 256 and 88. When a later one fails, the
    // start of the buffer is already overwritten.
    if (::getentropy(out.data(), n) != 0) return false;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace keslo
