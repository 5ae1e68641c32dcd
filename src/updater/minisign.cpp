/*
 * Reads a configured minisign public key and checks a signature text against content held in
 * memory, with OpenSSL doing the Ed25519 and BLAKE2b work. Both entry points cut their text into
 * lines and pass the base64 lines through one strict decoder with an exact expected size, so the
 * fixed offsets used afterwards stay inside the buffer. Verification goes from cheap to costly:
 * shape, key id, content signature, then the signature over the comment. The comment is returned
 * only after the last of these has passed, and no state is kept between calls.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace keslo {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Line two of a signature file carries these bytes after 2 algorithm bytes and 8 key id bytes, 74
// in all; line four carries them bare.
constexpr std::size_t kSignatureBytes = 64;

const char* const kUnreadable = "the signature can't be read";

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The text split at "\n", each line without a trailing "\r". A final line end is allowed and
// yields no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact size is what lets callers cut the bytes at fixed offsets without length checks of
// their own.
std::optional<std::string> decode_exact(std::string_view text, std::size_t size) {
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// False covers a failed OpenSSL setup as well as a mismatch, so a caller refuses in both cases.
bool ed25519_verify(const MinisignPublicKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // Ed25519 takes no digest, and OpenSSL has no streaming form of it: one call over the message.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because an error may come back as a negative number, which would count as
  // true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &size, EVP_blake2b512(), nullptr) != 1 || size != 64) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') {
    if (padding == 0) return std::nullopt;  // "=" followed by a letter
    ++padding;
  }
  // All before the counted padding must be in the alphabet, which also refuses a third "=": "T==="
  // counts two and fails at index 1. EVP_DecodeBlock trims white space at the ends of its input,
  // so the strictness has to come from here.
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!in_alphabet(text[i])) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock counts the padding as output bytes.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
  // "TQ==" comes out as 3 bytes; dropping the 2 for the padding leaves "M".
  out.resize(out.size() - padding);
  return out;
}

std::optional<MinisignPublicKey> read_minisign_public_key(std::string_view configured) {
  auto file = decode_base64(configured);
  if (!file) return std::nullopt;
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  // Algorithm, key id and key make 42 bytes, which is 56 base64 characters without padding.
  auto raw = decode_exact(lines[1], 2 + 8 + 32);
  if (!raw || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::string_view content) {
  auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) return error(kUnreadable);
  auto signature = decode_exact(lines[1], 2 + 8 + kSignatureBytes);
  auto global_signature = decode_exact(lines[3], kSignatureBytes);
  if (!signature || !global_signature) return error(kUnreadable);

  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  const std::string_view key_id = std::string_view(*signature).substr(2, 8);
  const std::string_view signature_bytes = std::string_view(*signature).substr(10);
  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());

  // The id is read before any signature has been checked, so it can only refuse. An id that
  // matches still has to pass against the key bytes below.
  if (key_id != std::string_view(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size())) {
    return error("the package was signed with another key");
  }
  std::optional<std::string> prehashed;
  if (algorithm == "ED") {
    prehashed = blake2b512(content);
    if (!prehashed) return error(kUnreadable);
  } else if (algorithm != "Ed") {
    return error(kUnreadable);
  }
  if (!ed25519_verify(key, signature_bytes, prehashed ? std::string_view(*prehashed) : content)) {
    return error("the signature doesn't match the package");
  }
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the comment to this one content signature: a comment and global signature
  // copied from another file fail here.
  const std::string signed_comment = std::string(signature_bytes) + std::string(trusted_comment);
  if (!ed25519_verify(key, *global_signature, signed_comment)) {
    return error("the signed comment doesn't match its signature");
  }
  return std::string(trusted_comment);
}

}  // namespace keslo
