// Signatures made at test time by the minisign CLI; every case is also put to `minisign -V`,
// which must agree with the verifier.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/temp_dir.h"
#include "updater/minisign.h"
#include "updater/tests/signing.h"

namespace keslo {
namespace {

using testing::encode_base64;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// Line `index` (0-based) of a .minisig text replaced.
std::string with_line(const std::string& file, int index, const std::string& line) {
  // `file` must end in "\n", as the loop moves on by the line end it finds. An index past the last
  // line changes nothing.
  std::string out;
  std::size_t start = 0;
  for (int i = 0; start < file.size(); ++i) {
    std::size_t end = file.find('\n', start);
    out += (i == index ? line : file.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

// Skips `index` line ends and returns the text up to the next one, so `file` must hold at least
// `index` of them.
std::string line_of(const std::string& file, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the CLI there are no keys and no second opinion, so the test stops here with a hint
    // instead of failing later for unclear reasons.
    ASSERT_TRUE(run("command -v minisign")) << "the minisign CLI is needed (Debian package minisign)";
    for (const char* name : {"a", "b"}) ASSERT_TRUE(testing::make_key(dir.path(), name));
    std::string content;
    // Steps of 7 pass through all 256 byte values, since 7 shares no factor with 256. The content
    // thus holds zero bytes and line ends, and has to be handled as binary.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
    write_file(dir / "pkg", content);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Signs "pkg" with key `key` and returns the .minisig text.
  std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
    std::string signature = testing::sign_file(dir.path(), key, dir / "pkg", comment, legacy);
    EXPECT_FALSE(signature.empty());
    return signature;
  }

  // The public key as the app is configured with it: base64 of the whole file.
  std::string configured(const std::string& pub_file) { return encode_base64(read_file(dir / pub_file)); }

  TempDir dir;
};

// Each case goes to both verifiers. `verify_minisign` must give the exact reason, while the CLI
// only has to accept or refuse. The bad signatures are real ones with a single part edited, so
// each case aims at one check.
TEST_F(Minisign, VerifierAgreesWithTheCliOnEveryCase) {
  const std::string good = sign("a", "keslo-pdf-tools 0.3.3 linux-x86_64");
  const std::string legacy = sign("a", "legacy comment", true);
  const std::string other_key = sign("b", "keslo-pdf-tools 0.3.3 linux-x86_64");
  const std::string content = read_file(dir / "pkg");
  std::string flipped = content;
  flipped[1234] ^= 0x01;

  // The key id of a, with the key bytes of b.
  {
    auto a = *decode_base64(line_of(read_file(dir / "a.pub"), 1));
    auto b = *decode_base64(line_of(read_file(dir / "b.pub"), 1));
    // The first 10 bytes are the algorithm and key id, the 32 after them the key. The mixed key
    // has the id that signatures by `a` name, so the refusal must come from the Ed25519 check and
    // not from the comparison of ids.
    write_file(dir / "mixed.pub", line_of(read_file(dir / "a.pub"), 0) + "\n" +
                                      encode_base64(a.substr(0, 10) + b.substr(10)) + "\n");
  }
  // The signature line with another algorithm.
  std::string unknown_algorithm;
  {
    auto raw = *decode_base64(line_of(good, 1));
    // Turns "ED" into "EX" and leaves the key id and signature bytes alone, so the algorithm is
    // the only thing to refuse.
    raw[1] = 'X';
    unknown_algorithm = with_line(good, 1, encode_base64(raw));
  }
  // The signature line holds 74 bytes in 100 characters and the global one 64 bytes in 88. Cut to
  // 96 and 84 characters below, they are still valid base64 but decode to 72 and 63 bytes, so it
  // is the exact size check that refuses them.
  const std::string signature_line = line_of(good, 1);
  const std::string global_line = line_of(good, 3);

  struct Case {
    const char* name;
    std::string signature;
    std::string content;
    const char* pub;
    const char* reason;  // empty: verified
  };
  const Case cases[] = {
      {"good prehashed", good, content, "a.pub", ""},
      {"good legacy", legacy, content, "a.pub", ""},
      {"a flipped package byte", good, flipped, "a.pub", "the signature doesn't match the package"},
      {"a flipped byte, legacy", legacy, flipped, "a.pub", "the signature doesn't match the package"},
      {"an edited trusted comment", with_line(good, 2, "trusted comment: keslo-pdf-tools 9.9.9 linux-x86_64"),
       content, "a.pub", "the signed comment doesn't match its signature"},
      {"another key", other_key, content, "a.pub", "the package was signed with another key"},
      {"the same key id, other key bytes", good, content, "mixed.pub", "the signature doesn't match the package"},
      {"an unknown algorithm", unknown_algorithm, content, "a.pub", "the signature can't be read"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), content, "a.pub",
       "the signature can't be read"},
      {"a truncated signature line", with_line(good, 1, signature_line.substr(0, 96)), content, "a.pub",
       "the signature can't be read"},
      {"a truncated global signature", with_line(good, 3, global_line.substr(0, 84)), content, "a.pub",
       "the signature can't be read"},
      {"a signature line that isn't base64", with_line(good, 1, "!" + signature_line.substr(1)), content, "a.pub",
       "the signature can't be read"},
      {"no trusted comment prefix", with_line(good, 2, "keslo-pdf-tools 0.3.3 linux-x86_64"), content, "a.pub",
       "the signature can't be read"},
      {"empty", "", content, "a.pub", "the signature can't be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = read_minisign_public_key(configured(c.pub));
    ASSERT_TRUE(key);
    auto verified = verify_minisign(*key, c.signature, c.content);
    if (*c.reason == '\0') {
      ASSERT_TRUE(verified) << verified.error();
      // 17 is the length of "trusted comment: ", so the returned comment must come without its
      // prefix.
      EXPECT_EQ(*verified, line_of(c.signature, 2).substr(17));
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), c.reason);
    }
    // The CLI reads files, so the same signature and content are written out; each case overwrites
    // the last.
    write_file(dir / "case.minisig", c.signature);
    write_file(dir / "case.content", c.content);
    // The CLI must succeed for just the cases with an empty reason, so a verifier that is stricter
    // or laxer than minisign on one of them fails here.
    EXPECT_EQ(run("minisign -V -p " + path(c.pub) + " -m " + path("case.content") + " -x " + path("case.minisig")),
              *c.reason == '\0');
  }
}

// Takes the unchanged key first, so that the refusals further down are known to come from the
// edits and not from the key itself.
TEST_F(Minisign, PublicKeyMustBeATwoLineEdKey) {
  const std::string file = read_file(dir / "a.pub");
  const std::string comment = line_of(file, 0), key_line = line_of(file, 1);
  auto raw = *decode_base64(key_line);
  auto key = read_minisign_public_key(encode_base64(file));
  ASSERT_TRUE(key);
  EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), raw.substr(2, 8));
  // 152 characters stand for 112 to 114 bytes, of which the key line takes 56 and its line end 1;
  // the rest is the comment line.
  EXPECT_EQ(encode_base64(file).size(), 152u);

  std::string other_algorithm = raw;
  // "ED" is accepted in a signature, but a key must say "Ed" even when it checks prehashed
  // signatures.
  other_algorithm[1] = 'D';
  // In order: no base64, one line, three lines, a wrong comment prefix, a key line cut to 52
  // characters (39 bytes in place of 42), the other algorithm, base64 without its first 4
  // characters, and no text. The last but one still decodes, but has lost 3 bytes of the comment
  // prefix.
  for (const std::string& bad :
       {std::string("not base64!"), encode_base64(key_line + "\n"), encode_base64(comment + "\n" + key_line + "\nmore\n"),
        encode_base64("comment\n" + key_line + "\n"), encode_base64(comment + "\n" + key_line.substr(0, 52) + "\n"),
        encode_base64(comment + "\n" + encode_base64(other_algorithm) + "\n"), encode_base64(file).substr(4),
        std::string()}) {
    EXPECT_FALSE(read_minisign_public_key(bad)) << bad;
  }
}

// Some refused texts have a length that is a multiple of 4, so the length check alone can't catch
// them: "TW=u" and "TQ=A" have a letter after the padding, "TQ==TWFu" has padding in the middle,
// and "TW-_" uses the URL alphabet.
TEST(Base64, DecodesStrictlyAndExactly) {
  struct Case {
    const char* text;
    const char* bytes;  // null: refused
  };
  const Case cases[] = {
      {"", ""},       {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"TWFuTQ==", "ManM"},
      {"TWF", nullptr}, {"T===", nullptr}, {"TW=u", nullptr}, {"TQ=A", nullptr}, {"TWFu\n", nullptr},
      {" TWFu", nullptr}, {"TW u", nullptr}, {"TQ==TWFu", nullptr}, {"TW-_", nullptr},
  };
  for (const Case& c : cases) {
    auto decoded = decode_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(*decoded, c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

}  // namespace
}  // namespace keslo
