#pragma once
// The encrypted matter store: one file "{id}.bin" per matter in the key folder, each
// "VRMK1" ‖ nonce(12) ‖ AES-256-GCM ciphertext ‖ tag(16) of the matter as compact JSON, bound to
// its id by the associated data; one key for all of them, kept in the system keychain and, once
// read or made, in memory for the life of the object.
//
// Every process uses one store built from the key folder and the system keychain; tests build
// their own over a temporary folder with a keychain, random source and clock of their choice.
//
// Concurrency: `round_trip_key` holds the process-wide key lock for its whole look-up or
// making of the key (taken after the matter lock, never before it). Loading and listing take
// no lock; a save replaces the file in one rename, so a reader sees the old file or the new.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "platform/keychain.h"
#include "round_trip/aes_gcm.h"
#include "round_trip/matter_store.h"

namespace keslo {

// Fills the span; false when the source fails.
using RandomSource = std::function<bool(std::span<unsigned char>)>;
// Milliseconds since 1970-01-01 UTC; 0 when the clock reads before it.
using WallClockMs = std::function<std::uint64_t()>;
std::uint64_t system_wall_clock_ms();

// The keychain item of the matter key.
KeychainItem round_trip_key_item();

// The 14 bytes before the id in every matter file's associated data.
inline constexpr std::string_view kMatterAadPrefix = "vrm-matter-v1:";
inline constexpr std::string_view kMatterMagic = "VRMK1";

// The matter as the compact JSON of its file; never throws (invalid UTF-8 becomes U+FFFD).
std::string matter_plaintext(const Matter& matter);

// True when the name's extension is exactly "bin" (after its last ".", which is not its first
// character).
bool has_bin_extension(std::string_view file_name);

class MatterFiles final : public MatterStore {
 public:
  MatterFiles(std::optional<std::filesystem::path> folder, Keychain& keychain, RandomSource random = system_random,
              WallClockMs clock = system_wall_clock_ms);

  // key folder / "{id}.bin"; "Unknown matter" or "The key folder isn't set up".
  Result<std::filesystem::path> matter_path(std::string_view id) const;
  // The key from memory, or from the keychain, made on first use.
  Result<AesKey> round_trip_key();
  Result<Matter> decode_matter_file(std::string_view id, std::string_view bytes);

  Result<Matter> load(std::string_view id) override;
  Status save(const Matter& matter) override;
  Status prefetch_key() override;
  Result<Matter> load_with_key_error(std::string_view id, const std::string& key_error) override;

  Result<std::vector<MatterSummary>> list();
  Status forget(std::string_view id);
  std::uint64_t purge();
  Result<MatterSummary> create(std::string_view name);

  std::uint64_t now_ms() const { return clock_(); }

 private:
  using KeySource = std::function<Result<AesKey>()>;
  // Steps of the key up to the point of making one: the key, none (no item and no matter
  // file), or the sentence. The key lock is held.
  Result<std::optional<AesKey>> existing_key_locked();
  Result<Matter> load_using(std::string_view id, const KeySource& key);
  Result<Matter> decode_using(std::string_view id, std::string_view bytes, const KeySource& key);
  // Whether the key folder holds an entry named "*.bin" (never when it cannot be read).
  bool may_hold_matter_files() const;

  const std::optional<std::filesystem::path> folder_;
  Keychain& keychain_;
  const RandomSource random_;
  const WallClockMs clock_;
  std::optional<AesKey> key_;  // guarded by the process-wide key lock
};

// The store every process uses: the key folder (once set up) and the system keychain.
MatterFiles& process_matter_files();

}  // namespace keslo
