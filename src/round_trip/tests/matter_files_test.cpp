// The encrypted matter store over a temporary key folder, with an in-memory keychain, a
// scripted random source and a fixed clock.
#include "round_trip/matter_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "round_trip/tests/fake_keychain.h"

namespace keslo {
namespace {

using nlohmann::json;
using testing::FakeKeychain;
using testing::TempDir;
namespace fs = std::filesystem;

// Exactly 32 characters, the length of an AES-256 key. The tests use it both as the keychain's
// item and as the raw key.
const std::string kKey = std::string("0123456789abcdef0123456789ABCDEF");
constexpr const char* kId = "0123456789abcdef";
constexpr std::uint64_t kNow = 1'800'000'000'000;
// In milliseconds, like kNow: 90 * 24 * 3600 * 1000.
constexpr std::uint64_t kNinetyDays = 7'776'000'000;
// One sentence serves a changed byte, a file that is too short, a wrong id and a plaintext that is
// no matter, so the tests can't tell these causes apart by the error.
const char* const kDamaged = "This matter's file is damaged or was saved with another key";
const char* const kMissing =
    "The key for saved codes is missing from the keychain, so they can't be read. Forget them to start again.";

// The length is not checked, so the caller must pass as many bytes as an AesKey holds.
AesKey key_of(const std::string& bytes) {
  AesKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// The creation time is fixed at 5, which is where the "created":5 in an expected plaintext further
// down comes from.
Matter matter(std::string id, std::string name, std::uint64_t last_used, json mapping = json::object()) {
  return Matter{std::move(id), std::move(name), 5, last_used, std::move(mapping)};
}

std::string id_of(int n) {
  // Sixteen hex digits and the closing NUL. The zero padding gives an id of full length: 1 becomes
  // "0000000000000001".
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016x", n);
  return buf;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time and ignores an odd one at the end; std::stoi throws if a pair does
  // not begin with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(AesGcm, MatchesTheNistVectorAndRefusesAnyChange) {
  // GCM test case 16 of the NIST submission: AES-256, a 96-bit IV, associated data.
  const AesKey key = key_of(from_hex("fef312da011a298e5a9f32d53636861ad4669669c93304e5672b857861f61647"));
  GcmNonce nonce;
  const std::string iv = from_hex("cafebabefacedbaddecaf888");
  std::copy(iv.begin(), iv.end(), nonce.begin());
  const std::string aad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const std::string plaintext = from_hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
      "b16aedf5aa0de657ba637b39");
  // The plaintext has 60 bytes and this has 76: the ciphertext of equal length, then the 16-byte
  // tag on the last line. Sealing returns both as one string.
  const std::string expected = from_hex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
      "c5f61e6393ba7a0abcc9f662"
      "76fc6ece0f4e1768cddf8853bb2d551b");
  auto sealed = aes_gcm_seal(key, nonce, aad, plaintext);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, expected);
  EXPECT_EQ(aes_gcm_open(key, nonce, aad, expected), plaintext);
  // Associated data is not stored in the sealed bytes but is covered by the tag, so dropping its
  // first byte makes opening fail.
  EXPECT_FALSE(aes_gcm_open(key, nonce, aad.substr(1), expected));
  // Fifteen bytes can't even hold the tag; the result must be empty and not a read past the start.
  EXPECT_FALSE(aes_gcm_open(key, nonce, aad, expected.substr(0, 15)));
}

class MatterFilesTest : public ::testing::Test {
 protected:
  // With an item of the right length in place, a test's stores find this key. A test that wants it
  // missing resets the item first.
  MatterFilesTest() { keychain.item = kKey; }
  MatterFiles store(std::optional<fs::path> folder) {
    // The clock reads the fixture's `now` at each call, so a test can move time for a store it has
    // already made. The store uses the fixture's members and must not outlive it.
    return MatterFiles(std::move(folder), keychain, system_random, [this] { return now; });
  }
  MatterFiles store() { return store(keys); }
  // A file of the key folder whose plaintext the test chose, sealed with the keychain's key.
  void write_sealed(const std::string& id, const std::string& plaintext, const std::string& aad_id = "") {
    // A fixed nonce is enough, because it is written into the file and loading reads it back from
    // there.
    GcmNonce nonce{};
    nonce[0] = 7;
    // The associated data is the prefix followed by the id, the same binding that the store checks
    // on loading. Without it the test's plaintexts would be refused before they were ever parsed.
    auto sealed = aes_gcm_seal(key_of(kKey), nonce, std::string(kMatterAadPrefix) + (aad_id.empty() ? id : aad_id),
                               plaintext);
    ASSERT_TRUE(sealed);
    // The file layout: 5 bytes of magic, 12 of nonce, then the ciphertext and its 16-byte tag.
    std::string bytes = "VRMK1" + std::string(nonce.begin(), nonce.end()) + *sealed;
    testing::write_file(keys / (id + ".bin"), bytes);
  }
  TempDir dir;
  // Built from `dir`, so it must be declared after it. Being two levels down, it leaves `dir`
  // itself free for files that must stay outside the key folder.
  fs::path keys = dir.path() / "data" / "keys";
  FakeKeychain keychain;
  std::uint64_t now = kNow;
};

TEST_F(MatterFilesTest, TheKeyComesFromTheKeychainOnceOrIsMadeWhenNoMatterCanExist) {
  struct Case {
    const char* what;
    std::optional<std::string> item;
    std::vector<std::string> entries;  // files in the key folder before the first call
    std::optional<std::string> lookup_error, store_error;
    bool locked;
    std::string sentence;  // empty: the key is found or made
    // Whether the store had to make a key, checked as exactly one write to the keychain.
    bool made;
  };
  // A new key would leave existing matter files unreadable, so one is made only when no name has
  // the extension ".bin". By the rules of std::filesystem the name ".bin" has no extension, while
  // "..bin" has one and blocks the making. A locked keychain answers a look-up as if it had no
  // item, so the lock must be told apart from a missing key, even over an empty folder. The row of
  // NULs shows that the length counts and not the content.
  const std::vector<Case> cases = {
      {"32 bytes", kKey, {}, {}, {}, false, "", false},
      {"32 bytes with NULs", std::string(32, '\0'), {}, {}, {}, false, "", false},
      {"16 bytes", std::string(16, 'k'), {}, {}, {}, false, "The saved key in the keychain is damaged", false},
      {"no item, empty folder", {}, {}, {}, {}, false, "", true},
      {"no item, other files", {}, {".bin", ".0123456789abcdef.tmp", "x.BIN", "binder"}, {}, {}, false, "", true},
      {"no item, a matter file", {}, {"0123456789abcdef.bin"}, {}, {}, false, kMissing, false},
      {"no item, any .bin", {}, {"notes.bin"}, {}, {}, false, kMissing, false},
      {"no item, a dotted .bin", {}, {"..bin"}, {}, {}, false, kMissing, false},
      {"lookup error", kKey, {}, "No such interface", {}, false,
       "The system keychain isn't available: No such interface", false},
      {"store error", {}, {}, {}, "Cannot create an item in a locked collection", false,
       "The system keychain isn't available: Cannot create an item in a locked collection", false},
      {"locked item", kKey, {"0123456789abcdef.bin"}, {}, {}, true,
       "The system keychain isn't available: the keyring is locked", false},
      {"locked item, empty folder", kKey, {}, {}, {}, true,
       "The system keychain isn't available: the keyring is locked", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    for (const auto& name : c.entries) testing::write_file(folder / name, "x");
    FakeKeychain kc;
    kc.item = c.item;
    kc.lookup_error = c.lookup_error;
    kc.store_error = c.store_error;
    kc.locked_item = c.locked;
    MatterFiles files(folder.path(), kc);
    auto key = files.round_trip_key();
    if (!c.sentence.empty()) {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error(), c.sentence);
      // After a refusal the old item must still be there: replacing a damaged or locked one would
      // lose the key for good.
      EXPECT_EQ(kc.item, c.item) << "the keychain must not change";
      continue;
    }
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(kc.item);
    EXPECT_EQ(kc.item->size(), 32u);
    EXPECT_EQ(std::string(key->begin(), key->end()), *kc.item);
    // A key that was found is not written back; a key that was made is stored once, and the lines
    // above show that the stored bytes are the ones returned.
    EXPECT_EQ(kc.stores, c.made ? 1 : 0);
    // From memory from now on: the keychain is not asked again by this store.
    const int calls = kc.calls();
    ASSERT_TRUE(files.round_trip_key().ok());
    ASSERT_TRUE(files.save(matter(kId, "A", 1)).ok());
    ASSERT_TRUE(files.load(kId).ok());
    EXPECT_EQ(kc.calls(), calls);
  }
}

TEST_F(MatterFilesTest, AFailedKeyIsAskedForAgainAndAnEmptyFolderNeverAsks) {
  keychain.item.reset();
  // A ".bin" file must exist here, or the store would make a new key in place of reporting the
  // missing one.
  testing::write_file(keys / (std::string(kId) + ".bin"), "VRMK1 and more than enough bytes to be read");
  MatterFiles files = store();
  EXPECT_EQ(files.round_trip_key().error(), kMissing);
  EXPECT_EQ(files.load(kId).error(), kMissing);
  // One look-up for each of the two calls: a failure is not remembered, so a keychain that becomes
  // available later works without a new store.
  EXPECT_EQ(keychain.lookups, 2);

  // Listing a folder with no matter file, or none at all, touches no keychain.
  FakeKeychain untouched;
  TempDir empty;
  // A folder that does not exist counts as an empty one, both for listing and for purging. The
  // user is thus not asked to unlock a keychain when there is nothing to read.
  for (auto folder : {empty.path(), empty.path() / "missing"}) {
    MatterFiles none(folder, untouched);
    auto listed = none.list();
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(none.purge(), 0u);
  }
  EXPECT_EQ(untouched.calls(), 0);
}

TEST_F(MatterFilesTest, ASavedMatterLoadsBackWithItsKeysInOrderAndPrivateModes) {
  MatterFiles files = store();
  json mapping = {{"version", 1}, {"matter", "Smith"},
                  {"entries", {{{"value", "Jane"}, {"code", "Client_A"}, {"kind", "names"}, {"zz", 1}}}}};
  // The byte 0xff is not valid UTF-8. Saving does not fail on it but writes U+FFFD, the bytes ef
  // bf bd, so the name that loads back differs from the one saved.
  Matter m{kId, "Smith \xff v Jones", 11, 22, mapping};
  ASSERT_TRUE(files.save(m).ok());
  // The outer keys keep a fixed order, id first, while the keys inside the mapping come out
  // sorted: "value" was given before "code" and is written after "kind".
  EXPECT_EQ(matter_plaintext(m),
            R"({"id":"0123456789abcdef","name":"Smith )"
            "\xef\xbf\xbd"
            R"( v Jones","created":11,"lastUsed":22,"mapping":{"entries":[{"code":"Client_A","kind":"names","value":"Jane","zz":1}],"matter":"Smith","version":1}})");
  auto back = files.load(kId);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->name, "Smith \xef\xbf\xbd v Jones");
  EXPECT_EQ(back->created, 11u);
  EXPECT_EQ(back->lastUsed, 22u);
  EXPECT_EQ(back->mapping, mapping);

  struct stat st {};
  ASSERT_EQ(::stat(keys.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((keys / (std::string(kId) + ".bin")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The temporary name must be gone after a successful save; it is used only on the way to the
  // ".bin" file.
  EXPECT_FALSE(fs::exists(keys / ("." + std::string(kId) + ".tmp")));

  // An old temporary file of wider mode is truncated and made private; one that is a link is
  // not followed, and the matter file stays as it was.
  testing::write_file(keys / ("." + std::string(kId) + ".tmp"), "older and longer than nothing",
                      fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
  ::chmod((keys / ("." + std::string(kId) + ".tmp")).c_str(), 0666);
  m.lastUsed = 23;
  ASSERT_TRUE(files.save(m).ok());
  ASSERT_EQ(::stat((keys / (std::string(kId) + ".bin")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files.load(kId)->lastUsed, 23u);

  const std::string before = testing::read_file(keys / (std::string(kId) + ".bin"));
  // The link points to a name that does not exist. Opening it for writing in the usual way would
  // create the target, so the missing "elsewhere" below shows that the link was not followed.
  fs::create_symlink(dir.path() / "elsewhere", keys / ("." + std::string(kId) + ".tmp"));
  m.lastUsed = 24;
  Status refused = files.save(m);
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 tests for a prefix; the rest of the message is left open because it
  // comes from the system.
  EXPECT_EQ(refused.error().rfind("Cannot save the codes: ", 0), 0u) << refused.error();
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  EXPECT_EQ(testing::read_file(keys / (std::string(kId) + ".bin")), before);
}

TEST_F(MatterFilesTest, SaveFailuresInStepOrder) {
  {
    FakeKeychain kc;
    // The id and the folder are good, so the failing random source is the only cause. It is met
    // before the key is needed, hence no call to the keychain.
    MatterFiles no_random(keys, kc, [](std::span<unsigned char>) { return false; });
    EXPECT_EQ(no_random.save(matter(kId, "A", 1)).error(), "No random numbers");
    EXPECT_EQ(kc.calls(), 0);
  }
  EXPECT_EQ(store(std::nullopt).save(matter(kId, "A", 1)).error(), "The key folder isn't set up");
  EXPECT_EQ(store().save(matter("0123", "A", 1)).error(), "Unknown matter");
  // fs::is_empty throws for a folder that is absent, so this line also relies on the key folder
  // having been created by the saves above.
  EXPECT_TRUE(fs::is_empty(keys)) << "nothing is written for an id that is not one";

  // A regular file stands where a parent folder would be needed, so the key folder can't be
  // created, whatever rights the test runs with.
  testing::write_file(dir.path() / "file", "x");
  Status folder = store(dir.path() / "file" / "keys").save(matter(kId, "A", 1));
  EXPECT_EQ(folder.error().rfind("Cannot write the key folder: ", 0), 0u) << folder.error();
}

TEST_F(MatterFilesTest, DamagedOrForeignFilesAreRefused) {
  MatterFiles files = store();
  ASSERT_TRUE(files.save(matter(kId, "Case", 1)).ok());
  const fs::path path = keys / (std::string(kId) + ".bin");
  const std::string good = testing::read_file(path);
  // The length of the ciphertext alone: 17 bytes of magic and nonce stand before it and 16 of tag
  // after it.
  const std::size_t body = good.size() - 17 - 16;

  struct Flip {
    const char* region;
    std::size_t at;
  };
  // One position in each region: the nonce covers bytes 5 to 16, so 9 lies inside it, and the last
  // byte belongs to the tag. A single changed bit in any of them must be enough for a refusal.
  for (const Flip& f : {Flip{"magic", 0}, Flip{"nonce", 9}, Flip{"ciphertext", 17 + body / 2},
                        Flip{"tag", good.size() - 1}}) {
    std::string bytes = good;
    bytes[f.at] ^= 0x01;
    EXPECT_EQ(files.decode_matter_file(kId, bytes).error(), kDamaged) << f.region;
  }
  // The smallest possible file has 33 bytes, 5 + 12 + 16, so 32 is just too short, and "VRMK" does
  // not even fill the magic.
  EXPECT_EQ(files.decode_matter_file(kId, good.substr(0, 32)).error(), kDamaged);
  EXPECT_EQ(files.decode_matter_file(kId, "VRMK").error(), kDamaged);

  // Moved to another id's name: the associated data refuses it. In another case the name is
  // another file on this file system.
  const std::string other = "fedcba9876543210";
  fs::copy_file(path, keys / (other + ".bin"));
  EXPECT_EQ(files.load(other).error(), kDamaged);
  // An id in upper case is accepted as an id, so the answer is a missing file and not "Unknown
  // matter".
  EXPECT_EQ(files.load("0123456789ABCDEF").error(), "This matter no longer exists");
  fs::copy_file(path, keys / "0123456789ABCDEF.bin");
  // Now the file exists, but it was sealed with the lower-case id in its associated data, so the
  // different letter case alone makes it fail.
  EXPECT_EQ(files.load("0123456789ABCDEF").error(), kDamaged);

  // Plaintexts sealed properly under the right key and id, but not a matter.
  const std::string id = "00000000000000aa";
  // The tail shared by several plaintexts, with the closing brace, so that a row needs to write
  // only the part that is wrong.
  const std::string rest = R"("name":"A","created":1,"lastUsed":2,"mapping":{}})";
  struct Text {
    const char* what;
    std::string plaintext;
    bool ok;
  };
  // Space around the object and keys nobody asked for are accepted. Times must be whole numbers
  // that are not negative, so even 1.0 is refused, and a key given twice is an error, not a case
  // of the later one winning. The id inside must equal the requested one exactly: "AA" is not
  // "aa".
  const std::vector<Text> texts = {
      {"well formed, spaced, extra key", " \n{\"id\":\"" + id + "\",\"x\":[1]," + rest + "\t\n", true},
      {"empty plaintext (a file of 33 bytes)", "", false},
      {"duplicate key", "{\"id\":\"" + id + "\",\"name\":\"B\"," + rest, false},
      {"text after the object", "{\"id\":\"" + id + "\"," + rest + "x", false},
      {"created 1.0", "{\"id\":\"" + id + "\",\"name\":\"A\",\"created\":1.0,\"lastUsed\":2,\"mapping\":{}}", false},
      {"lastUsed -1", "{\"id\":\"" + id + "\",\"name\":\"A\",\"created\":1,\"lastUsed\":-1,\"mapping\":{}}", false},
      {"no mapping", "{\"id\":\"" + id + "\",\"name\":\"A\",\"created\":1,\"lastUsed\":2}", false},
      {"name a number", "{\"id\":\"" + id + "\",\"name\":1,\"created\":1,\"lastUsed\":2,\"mapping\":{}}", false},
      {"another id inside", "{\"id\":\"00000000000000AA\"," + rest, false},
      {"an array", "[1]", false},
  };
  for (const auto& t : texts) {
    // Each round overwrites the same file, so the store must read it again at every load.
    write_sealed(id, t.plaintext);
    auto got = files.load(id);
    EXPECT_EQ(got.ok(), t.ok) << t.what << ": " << (got.ok() ? "" : got.error());
    if (!t.ok && !got.ok()) {
      EXPECT_EQ(got.error(), kDamaged) << t.what;
    }
    if (t.plaintext.empty()) {
      // An empty plaintext leaves just magic, nonce and tag, the smallest file that can still be
      // decrypted; it fails only when parsed.
      EXPECT_EQ(fs::file_size(keys / (id + ".bin")), 33u);
    }
  }
}

TEST_F(MatterFilesTest, AnotherProgramDecryptsAWrittenFileWithTheKeyAndTheIdBoundPrefix) {
  MatterFiles files = store();
  ASSERT_TRUE(files.save(matter(kId, "Smith v Jones", 9, {{"version", 1}})).ok());
  const fs::path path = keys / (std::string(kId) + ".bin");
  std::string key_hex;
  // Taken as unsigned char, since a negative char would be printed with its sign extended to more
  // than two digits.
  for (unsigned char c : kKey) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    key_hex += b;
  }
  // The magic, the offsets and the associated data are written out here and not taken from the
  // store's constants. If the format changed on both the sealing and the opening side, the other
  // tests could still pass, but this one would fail. It needs python3 at this path with the
  // cryptography package.
  const std::string command = "/usr/bin/python3 -c 'import sys\n"
                              "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                              "data = open(sys.argv[1], \"rb\").read()\n"
                              "assert data[:5] == b\"VRMK1\"\n"
                              "aad = b\"vrm-matter-v1:\" + sys.argv[3].encode()\n"
                              "sys.stdout.write(AESGCM(bytes.fromhex(sys.argv[2])).decrypt(data[5:17], data[17:], aad).decode())' " +
                              path.string() + " " + key_hex + " " + kId;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // A failed assertion or a tag that does not match ends the script with an exception and so with
  // a status other than 0. The pipe is read to its end first.
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out, R"({"id":"0123456789abcdef","name":"Smith v Jones","created":5,"lastUsed":9,"mapping":{"version":1}})");
}

TEST_F(MatterFilesTest, ListingSortsByLastUseThenNameAndFailsAsAWhole) {
  MatterFiles files = store();
  // Saved in neither the order of use nor that of names, so the expected order can't come from the
  // order of saving. Among the four at 100 the names compare by bytes: "Alp" before the longer
  // "Alpha", and "Beta" before "beta".
  const std::vector<Matter> saved = {matter(id_of(1), "Beta", 100), matter(id_of(2), "Alpha", 300),
                                     matter(id_of(3), "Alpha", 100), matter(id_of(4), "beta", 100),
                                     matter(id_of(5), "Alp", 100)};
  for (const auto& m : saved) ASSERT_TRUE(files.save(m).ok());
  // Passed over: temporaries, names that are no id or not UTF-8, other extensions.
  for (const char* name : {".0000000000000001.tmp", "0000000000000009.BIN", "000000000000000g.bin", "a.bin",
                           "\xff\xfe" "00000000000000.bin", "0000000000000009.bin.old"})
    testing::write_file(keys / name, "junk");
  // The junk would fail the whole listing as damaged if one of those names were taken for a matter
  // file, so success alone shows they were passed over.
  auto listed = files.list();
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> order;
  for (const auto& s : *listed) order.push_back(s.name + "@" + std::to_string(s.lastUsed));
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha@300", "Alp@100", "Alpha@100", "Beta@100", "beta@100"}));

  // One damaged file fails the listing and keeps the purge from forgetting anything.
  now = 300 + kNinetyDays + 1;
  // Forty bytes are more than the minimum of 33, so the length is not what gives this file away.
  testing::write_file(keys / (id_of(6) + ".bin"), std::string(40, 'x'));
  EXPECT_EQ(files.list().error(), kDamaged);
  // The clock now stands one millisecond past ninety days for the most recent matter, so without
  // the damaged file five would be purged.
  EXPECT_EQ(files.purge(), 0u);
  EXPECT_EQ(files.list().error(), kDamaged);
  // A matter file that cannot be read at all ends it with the system's own text.
  fs::remove(keys / (id_of(6) + ".bin"));
  // A folder bearing a matter's name can be found but not read as a file, which produces a read
  // error without depending on file permissions.
  fs::create_directory(keys / (id_of(6) + ".bin"));
  EXPECT_EQ(files.list().error(), "Is a directory");
  fs::remove(keys / (id_of(6) + ".bin"));
  // Once the obstacle is gone the five matters are there again, so the failed listings and the
  // purge removed nothing.
  EXPECT_EQ(files.list()->size(), 5u);
}

TEST_F(MatterFilesTest, PurgeKeepsExactlyNinetyDays) {
  MatterFiles files = store();
  // The limit itself is kept: an age of exactly 7,776,000,000 ms stays, and one millisecond more
  // is purged.
  ASSERT_TRUE(files.save(matter(id_of(1), "kept", kNow - kNinetyDays)).ok());
  ASSERT_TRUE(files.save(matter(id_of(2), "gone", kNow - kNinetyDays - 1)).ok());
  ASSERT_TRUE(files.save(matter(id_of(3), "new", kNow)).ok());
  EXPECT_EQ(files.purge(), 1u);
  std::vector<std::string> left;
  auto listed = files.list();
  ASSERT_TRUE(listed.ok());
  for (const auto& s : *listed) left.push_back(s.name);
  EXPECT_EQ(left, (std::vector<std::string>{"new", "kept"}));

  // A clock before 1970 (or within the first 90 days) purges nothing.
  now = 0;
  ASSERT_TRUE(files.save(matter(id_of(4), "ancient", 0)).ok());
  // The times are unsigned, so 0 minus ninety days would wrap to a huge limit and make the matters
  // look expired. The count of 0 guards against that.
  EXPECT_EQ(files.purge(), 0u);
}

TEST_F(MatterFilesTest, ForgettingDeletesByIdAndAnAbsentFileIsGone) {
  MatterFiles files = store();
  ASSERT_TRUE(files.save(matter(kId, "A", 1)).ok());
  testing::write_file(keys / ("." + std::string(kId) + ".tmp"), "left over");
  EXPECT_TRUE(files.forget(kId).ok());
  EXPECT_FALSE(fs::exists(keys / (std::string(kId) + ".bin")));
  // Only the ".bin" file is deleted; a temporary file left by an interrupted save stays.
  EXPECT_TRUE(fs::exists(keys / ("." + std::string(kId) + ".tmp")));
  // Forgetting again succeeds, because the wanted state, no such file, already holds. Only an id
  // that is malformed is refused.
  EXPECT_TRUE(files.forget(kId).ok());
  EXPECT_EQ(files.forget("abc").error(), "Unknown matter");
  EXPECT_EQ(store(std::nullopt).forget(kId).error(), "The key folder isn't set up");
  EXPECT_EQ(store(std::nullopt).list().error(), "The key folder isn't set up");
  EXPECT_EQ(store(std::nullopt).load(kId).error(), "The key folder isn't set up");
  fs::create_directory(keys / (std::string(kId) + ".bin"));
  // A folder with something in it can't be removed by a plain delete, which forces the failure. A
  // recursive delete would succeed here and fail the test.
  testing::write_file(keys / (std::string(kId) + ".bin") / "inside");
  EXPECT_EQ(files.forget(kId).error().rfind("Could not delete it: ", 0), 0u);
}

TEST_F(MatterFilesTest, CreatingTrimsTheNameAndMakesAFreshLowerCaseId) {
  // Eight bytes give the sixteen digits of an id. 0xAB checks the lower case, and 0x01 and 0x00
  // check that leading zeros are kept: "ab0100...".
  std::vector<unsigned char> script = {0xAB, 0x01, 0x00, 0xff, 0x10, 0x20, 0x30, 0x4c};
  MatterFiles files(keys, keychain, [&](std::span<unsigned char> out) {
    // Starts again at the first byte on each call and repeats for longer requests, so the id comes
    // out the same wherever in the sequence of calls it is drawn.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = script[i % script.size()];
    return true;
  }, [this] { return now; });
  // The bytes e3 80 80 are the ideographic space U+3000, so trimming goes beyond ASCII. The spaces
  // inside the name stay.
  auto made = files.create(" \t Smith v Jones\xe3\x80\x80\n");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->to_value().dump(),
            R"({"id":"ab0100ff1020304c","name":"Smith v Jones","created":1800000000000,"lastUsed":1800000000000,"kinds":{},"files":0})");
  auto back = files.load("ab0100ff1020304c");
  ASSERT_TRUE(back.ok());
  // A new matter is saved at once, with an empty list of entries and the trimmed name repeated in
  // its mapping.
  EXPECT_EQ(back->mapping, json({{"version", 1}, {"matter", "Smith v Jones"}, {"entries", json::array()}}));

  // The name is checked after trimming, so one made only of spaces counts as empty.
  EXPECT_EQ(files.create(" \t\xe3\x80\x80").error(), "Name the matter");
  MatterFiles random_files = store();
  auto a = random_files.create("Same");
  auto b = random_files.create("Same");
  ASSERT_TRUE(a.ok() && b.ok());
  // Names need not be unique; the random id is what keeps two matters of the same name apart.
  EXPECT_NE(a->id, b->id);
  // The matter from the scripted store is the third: both stores share the folder and the key in
  // the keychain.
  EXPECT_EQ(random_files.list()->size(), 3u);
}

TEST(MatterSummary, CountsKindsAndDistinctFileNames) {
  Matter m{"00000000000000aa", "A", 1, 2,
           {{"entries",
             {{{"code", "PAN_1"}, {"kind", "govId"}, {"files", {{"a.pdf", 1}, {"b.pdf", 2}}}},
              {{"code", "PAN_2"}, {"kind", "govId"}, {"files", {{"b.pdf", 1}}}},
              {{"code", "Client_A"}, {"kind", 3}, {"files", {"c.pdf"}}},
              "not an object",
              {{"code", "Email_1"}, {"kind", "email"}}}}}};
  // The numeric kind and the bare string both count as "other", so no entry is lost from the
  // counts. Files are counted by distinct name: b.pdf occurs in two entries but counts once, and
  // c.pdf does not count because its "files" is not an object.
  EXPECT_EQ(summarize_matter(m).to_value().dump(),
            R"({"id":"00000000000000aa","name":"A","created":1,"lastUsed":2,"kinds":{"email":1,"govId":2,"other":2},"files":2})");
  m.mapping = {{"entries", {{"kind", "x"}}}};  // an object, not an array
  // A mapping of the wrong shape gives empty counts, so one odd matter can still be shown in a
  // list.
  EXPECT_EQ(summarize_matter(m).to_value()["kinds"], nlohmann::ordered_json::object());
}

}  // namespace
}  // namespace keslo
