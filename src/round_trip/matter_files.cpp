/*
 * Keeps a matter as one AES-GCM sealed file, with the key in the system keychain and a copy in
 * memory. Saving turns the matter into JSON, seals it with its id as associated data and replaces
 * the file. Loading goes the other way through `load_using` and `decode_using`, which get the key
 * from a callback, so one path serves both the normal load and the one with a remembered key
 * failure. Purging is built from listing and forgetting. `save` expects the matter lock to be held
 * already, while `forget` and `create` take it themselves.
 */
#include "round_trip/matter_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <openssl/crypto.h>

#include "model/strict_json.h"
#include "model/unicode.h"
#include "platform/fs.h"
#include "platform/whole_file.h"
#include "round_trip/key_folder.h"

namespace keslo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDamaged = "This matter's file is damaged or was saved with another key";
constexpr std::string_view kNoFolder = "The key folder isn't set up";
constexpr std::string_view kNoRandom = "No random numbers";
constexpr std::string_view kKeychainUnavailable = "The system keychain isn't available: ";
constexpr std::string_view kKeyMissing =
    "The key for saved codes is missing from the keychain, so they can't be read. Forget them to start again.";
constexpr std::uint64_t kPurgeAgeMs = 7'776'000'000;  // 90 days

// The process-wide key lock: held for a whole look-up or making of a key. Taken after the
// matter lock, never before it; it guards every store's in-memory key.
std::mutex g_key_lock;

Error damaged() { return error(std::string(kDamaged)); }

std::string system_text() { return std::strerror(errno); }

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

// Every name the folder gives, in its own order; none when it cannot be read.
std::optional<std::vector<std::string>> folder_names(const fs::path& folder) {
  Dir dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

// With the id in the associated data, a file renamed to another matter's id fails to open, because
// its tag was computed over the old id.
std::string aad_for(std::string_view id) {
  std::string aad(kMatterAadPrefix);
  aad.append(id);
  return aad;
}

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The five members of a matter's JSON, each exactly once and of its type; other keys ignored.
Result<Matter> matter_from_plaintext(std::string_view plaintext) {
  auto parsed = strict::parse(plaintext);
  if (!parsed || parsed->kind != strict::Value::Kind::object) return damaged();
  Matter matter;
  // The slots stand for id, name, created, lastUsed and mapping. A key met twice would leave 2 in
  // its slot and a missing one leaves 0; the check after the loop refuses both.
  int seen[5] = {0, 0, 0, 0, 0};
  for (const auto& [key, value] : parsed->members) {
    using Kind = strict::Value::Kind;
    if (key == "id" || key == "name") {
      if (value.kind != Kind::string) return damaged();
      (key == "id" ? matter.id : matter.name) = value.text;
      ++seen[key == "id" ? 0 : 1];
    } else if (key == "created" || key == "lastUsed") {
      if (value.kind != Kind::unsigned_integer) return damaged();
      (key == "created" ? matter.created : matter.lastUsed) = value.unsigned_integer;
      ++seen[key == "created" ? 2 : 3];
    } else if (key == "mapping") {
      // A value of any kind is taken here, so code that reads the mapping has to test its shape
      // first, as `summarize_matter` does.
      matter.mapping = strict::to_json(value);
      ++seen[4];
    }
  }
  for (int count : seen) {
    if (count != 1) return damaged();
  }
  return matter;
}

Status make_key_folder(const fs::path& folder) {
  const std::string prefix = "Cannot write the key folder: ";
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  std::error_code ec;
  // Only the parents are made here, with default permissions; the last folder is left to mkdir,
  // which can give it the narrower mode.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (ec) return error(prefix + ec.message());
  // The folder is private: its files name the user's matters.
  if (::mkdir(folder.c_str(), 0700) != 0) return error(prefix + system_text());
  return {};
}

}  // namespace

std::uint64_t system_wall_clock_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

KeychainItem round_trip_key_item() {
  return {"com.quernwald.rirudeve", "round-trip-key", "Keslo PDF Tools round-trip key"};
}

std::string matter_plaintext(const Matter& matter) {
  // Keys of the mapping's objects come out in byte order (nlohmann::json keeps them sorted).
  return "{\"id\":" + json_text(matter.id) + ",\"name\":" + json_text(matter.name) +
         ",\"created\":" + std::to_string(matter.created) + ",\"lastUsed\":" + std::to_string(matter.lastUsed) +
         ",\"mapping\":" + matter.mapping.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

bool has_bin_extension(std::string_view name) { return split_file_name(name).extension == "bin"; }

MatterFiles::MatterFiles(std::optional<fs::path> folder, Keychain& keychain, RandomSource random, WallClockMs clock)
    : folder_(std::move(folder)), keychain_(keychain), random_(std::move(random)), clock_(std::move(clock)) {}

// The id is checked before it becomes part of a path: 16 hexadecimal digits leave no room for a
// slash or a dot.
Result<fs::path> MatterFiles::matter_path(std::string_view id) const {
  if (Status valid = parse_matter_id(id); !valid) return error(valid.error());
  if (!folder_) return error(std::string(kNoFolder));
  return *folder_ / (std::string(id) + ".bin");
}

// Only the extension counts, not the id or the content, so even a stray "x.bin" makes a missing
// key an error instead of letting a new key be made.
bool MatterFiles::may_hold_matter_files() const {
  if (!folder_) return false;
  auto names = folder_names(*folder_);
  return names && std::any_of(names->begin(), names->end(), [](const std::string& n) { return has_bin_extension(n); });
}

// Tries memory, then the keychain, then rules out the cases where a missing item does not mean a
// first use. The empty result, on which `round_trip_key` makes a key, comes only when the keychain
// has no such item, is not locked, and no ".bin" name was found in the folder.
Result<std::optional<AesKey>> MatterFiles::existing_key_locked() {
  if (key_) return key_;
  auto found = keychain_.lookup();
  if (!found) return error(std::string(kKeychainUnavailable) + found.error());
  if (std::optional<std::string>& secret = *found) {
    if (secret->size() != kAesKeyBytes) {
      // Freeing the string would not clear its bytes, so the secret is wiped on this path as well
      // as after the copy below.
      OPENSSL_cleanse(secret->data(), secret->size());
      return error("The saved key in the keychain is damaged");
    }
    AesKey key;
    std::copy(secret->begin(), secret->end(), key.begin());
    OPENSSL_cleanse(secret->data(), secret->size());
    key_ = key;
    return key_;
  }
  // A locked collection hides its items from a look-up: that is no reason to give up the codes.
  auto locked = keychain_.locked();
  if (!locked) return error(std::string(kKeychainUnavailable) + locked.error());
  if (*locked) return error(std::string(kKeychainUnavailable) + "the keyring is locked");
  // Files sealed with the old key could not be opened with a new one, so their presence turns a
  // missing item into an error.
  if (may_hold_matter_files()) return error(std::string(kKeyMissing));
  return std::optional<AesKey>();
}

// The lock spans both the look-up and the making, so two threads that need the key for the first
// time cannot each make one and store it over the other's.
Result<AesKey> MatterFiles::round_trip_key() {
  std::lock_guard lock(g_key_lock);
  auto existing = existing_key_locked();
  if (!existing) return error(existing.error());
  if (*existing) return **existing;
  AesKey key;
  if (!random_(key)) return error(std::string(kNoRandom));
  std::string secret(key.begin(), key.end());
  // The key goes to the keychain before it goes to `key_`. If the keychain refuses it, nothing is
  // cached and no file is sealed with a key that would be gone when the process ends.
  Status stored = keychain_.store(secret);
  OPENSSL_cleanse(secret.data(), secret.size());
  if (!stored) return error(std::string(kKeychainUnavailable) + stored.error());
  key_ = key;
  return key;
}

// Having no key yet counts as success here; only an error is passed on. A key that is found stays
// in `key_`, where later loads meet it first.
Status MatterFiles::prefetch_key() {
  std::lock_guard lock(g_key_lock);
  auto existing = existing_key_locked();
  if (!existing) return error(existing.error());
  return {};
}

Result<Matter> MatterFiles::decode_using(std::string_view id, std::string_view bytes, const KeySource& key_source) {
  // This runs before the key is asked for, so a file with the wrong start never causes a keychain
  // access. The nonce begins at byte 5, after the magic, and the sealed part at byte 17.
  if (bytes.size() < kMatterMagic.size() + kGcmNonceBytes || bytes.substr(0, kMatterMagic.size()) != kMatterMagic)
    return damaged();
  GcmNonce nonce;
  std::copy_n(bytes.begin() + kMatterMagic.size(), kGcmNonceBytes, nonce.begin());
  const std::string_view sealed = bytes.substr(kMatterMagic.size() + kGcmNonceBytes);
  auto key = key_source();
  if (!key) return error(key.error());
  // A file of 20 bytes passes the first check but leaves 3 sealed bytes, too few for the 16-byte
  // tag.
  if (sealed.size() < kGcmTagBytes) return damaged();
  auto plaintext = aes_gcm_open(*key, nonce, aad_for(id), sealed);
  if (!plaintext) return damaged();
  auto matter = matter_from_plaintext(*plaintext);
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  if (!matter) return matter;
  // The tag covers the id used when sealing; this covers the id written inside the JSON, so a
  // matter that is returned carries the id it was asked for by.
  if (matter->id != id) return damaged();
  return matter;
}

Result<Matter> MatterFiles::decode_matter_file(std::string_view id, std::string_view bytes) {
  return decode_using(id, bytes, [this] { return round_trip_key(); });
}

Result<Matter> MatterFiles::load_using(std::string_view id, const KeySource& key_source) {
  auto path = matter_path(id);
  if (!path) return error(path.error());
  auto bytes = read_whole_file(*path);
  if (!bytes) return error("This matter no longer exists");
  return decode_using(id, *bytes, key_source);
}

Result<Matter> MatterFiles::load(std::string_view id) {
  return load_using(id, [this] { return round_trip_key(); });
}

// Never goes to the keychain: the callback gives the key in memory if some other call has put one
// there since the failure, and otherwise the remembered error. A missing or malformed file is
// still reported first, as in `load`.
Result<Matter> MatterFiles::load_with_key_error(std::string_view id, const std::string& key_error) {
  return load_using(id, [this, &key_error]() -> Result<AesKey> {
    std::lock_guard lock(g_key_lock);
    if (key_) return *key_;
    return error(key_error);
  });
}

Status MatterFiles::save(const Matter& matter) {
  // Drawn anew for every save, because GCM loses its protection when a nonce is repeated under the
  // same key.
  GcmNonce nonce;
  if (!random_(nonce)) return error(std::string(kNoRandom));
  std::string plaintext = matter_plaintext(matter);
  auto key = round_trip_key();
  if (!key) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return error(key.error());
  }
  auto sealed = aes_gcm_seal(*key, nonce, aad_for(matter.id), plaintext);
  OPENSSL_cleanse(plaintext.data(), plaintext.size());
  if (!sealed) return error("Could not encrypt");
  std::string file(kMatterMagic);
  file.append(nonce.begin(), nonce.end());
  file += *sealed;

  if (!folder_) return error(std::string(kNoFolder));
  if (Status made = make_key_folder(*folder_); !made) return made;
  // The id names the temporary file too: it is checked before anything is written.
  auto path = matter_path(matter.id);
  if (!path) return error(path.error());
  // Being in the same folder keeps the rename within one file system, and the ".tmp" ending keeps
  // a leftover out of `list` and `may_hold_matter_files`.
  const fs::path temporary = *folder_ / ("." + matter.id + ".tmp");
  return replace_file_atomic(*path, temporary, file, "Cannot save the codes", "Cannot save the codes");
}

// A folder that cannot be read gives an empty list, and names that are not a valid id are passed
// over. A matter file that cannot be read or decoded ends the whole call with its error.
Result<std::vector<MatterSummary>> MatterFiles::list() {
  if (!folder_) return error(std::string(kNoFolder));
  auto names = folder_names(*folder_);
  if (!names) return std::vector<MatterSummary>();
  std::vector<MatterSummary> summaries;
  for (const std::string& name : *names) {
    if (!has_bin_extension(name)) continue;
    // The extension test has made sure of the last four characters, so "0123456789abcdef.bin"
    // leaves the 16 digits.
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    if (!is_valid_utf8(stem) || !parse_matter_id(stem)) continue;
    auto bytes = read_whole_file(*folder_ / name);
    if (!bytes) return error(bytes.error());
    auto matter = decode_matter_file(stem, *bytes);
    if (!matter) return error(matter.error());
    summaries.push_back(summarize_matter(*matter));
  }
  std::stable_sort(summaries.begin(), summaries.end(), [](const MatterSummary& a, const MatterSummary& b) {
    if (a.lastUsed != b.lastUsed) return a.lastUsed > b.lastUsed;
    return a.name < b.name;
  });
  return summaries;
}

// The matter lock is not recursive: a caller that already holds it must not come here. `purge`
// therefore calls this without the lock.
Status MatterFiles::forget(std::string_view id) {
  std::lock_guard lock(matter_lock());
  auto path = matter_path(id);
  if (!path) return error(path.error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return error("Could not delete it: " + system_text());
  return {};
}

std::uint64_t MatterFiles::purge() {
  const std::uint64_t now = clock_();
  // The test keeps the unsigned subtraction from wrapping. A clock at 8,000,000,000 gives a cutoff
  // of 224,000,000; a clock at or below the age gives 0, and nothing is older than that.
  const std::uint64_t cutoff = now > kPurgeAgeMs ? now - kPurgeAgeMs : 0;
  auto listed = list();
  if (!listed) return 0;
  std::uint64_t forgotten = 0;
  for (const MatterSummary& summary : *listed) {
    // A matter last used exactly at the cutoff stays, and one whose deletion fails is not counted.
    if (summary.lastUsed < cutoff && forget(summary.id)) ++forgotten;
  }
  return forgotten;
}

Result<MatterSummary> MatterFiles::create(std::string_view typed_name) {
  const std::string name(trim_unicode(typed_name));
  if (name.empty()) return error("Name the matter");
  std::array<unsigned char, 8> random_id;
  if (!random_(random_id)) return error(std::string(kNoRandom));
  static constexpr char kHex[] = "0123456789abcdef";
  Matter matter;
  for (unsigned char byte : random_id) {
    // The high half comes first, so the byte 0x3f becomes "3f"; eight bytes give the 16 digits
    // that `parse_matter_id` asks for.
    matter.id += kHex[byte >> 4];
    matter.id += kHex[byte & 0xf];
  }
  matter.name = name;
  matter.created = matter.lastUsed = clock_();
  // The empty list means that the first `store_round_trip_codes` has no earlier codes to compare
  // with.
  matter.mapping = {{"version", 1}, {"matter", name}, {"entries", nlohmann::json::array()}};
  // `save` needs this lock held; the name, the id and the record are prepared before it is taken.
  std::lock_guard lock(matter_lock());
  if (Status saved = save(matter); !saved) return error(saved.error());
  return summarize_matter(matter);
}

// The store without a folder is a separate object, so a call made before start-up sets the folder
// does not bind later calls to it. A reference kept from such a call stays without a folder, and
// each object caches its own key.
MatterFiles& process_matter_files() {
  // Never destroyed: the purge thread and command threads may still use them at exit.
  static Keychain* const keychain = secret_service_keychain(round_trip_key_item()).release();
  if (auto folder = key_folder()) {
    static MatterFiles* const files = new MatterFiles(*folder, *keychain);
    return *files;
  }
  static MatterFiles* const unset = new MatterFiles(std::nullopt, *keychain);
  return *unset;
}

}  // namespace keslo
