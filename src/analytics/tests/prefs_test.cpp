// The consent file: which texts count as an answer, and the exact bytes an answer is stored as.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "analytics/prefs.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

// Both flags are compared at once, so a refused text must not leak the part that was readable:
// {"enabled":true} alone has to give false for both. A repeated key is refused even when both
// values agree.
TEST(Prefs, OnlyTheTwoValidFormsCountAsAnAnswer) {
  struct Case {
    const char* text;
    Prefs expected;
  };
  // No accepted case below stores false for both flags, so this value stands for a refusal
  // wherever it is expected.
  const Prefs none{false, false};
  const Case cases[] = {
      {R"({"enabled":true,"asked":true})", {true, true}},
      {R"({"asked":true,"enabled":false})", {false, true}},
      {"{\"enabled\":true,\"asked\":false}\n", {true, false}},
      {" \t\r\n{\"enabled\":true,\"asked\":true,\"theme\":\"dark\",\"x\":[1,{}]} \n\t", {true, true}},
      {"[true,true]", {true, true}},
      {"[false, true]\n", {false, true}},
      {"", none},
      {"   ", none},
      {R"({"enabled":true})", none},
      {R"({"asked":true})", none},
      {R"({"enabled":true,"asked":true,"enabled":true})", none},
      {R"({"enabled":"true","asked":true})", none},
      {R"({"enabled":1,"asked":true})", none},
      {R"({"enabled":true,"asked":null})", none},
      {R"({"enabled":true,"asked":true}x)", none},
      {R"({"enabled":true,"asked":true}{})", none},
      {R"({"enabled":true,"asked":true)", none},  // torn write
      {R"({"enabled":tr)", none},
      {"[true]", none},
      {"[true,true,true]", none},
      {"[1,0]", none},
      {"true", none},
      {"null", none},
  };
  for (const Case& c : cases) EXPECT_EQ(read_prefs(c.text), c.expected) << c.text;
}

TEST(Prefs, WrittenCompactInKeyOrderAndRewrittenInPlace) {
  testing::TempDir dir;
  const auto file = dir / "analytics.json";
  // The folder is still empty here, so this covers the missing file.
  EXPECT_EQ(load_prefs(file), (Prefs{false, false}));

  ASSERT_TRUE(write_prefs(file, {false, true}));
  EXPECT_EQ(testing::read_file(file), R"({"enabled":false,"asked":true})");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The umask can only take bits away from the mode given to open, and a usual one such as 022
  // leaves 0600 whole.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A longer file before: nothing of it is left after the rewrite.
  testing::write_file(file, R"({"enabled":false,"asked":true,"note":"an older, longer file"})");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Kept to tell a rewrite in place from a new file renamed over the old one, which would have
  // another inode.
  const ino_t inode = st.st_ino;
  ASSERT_TRUE(write_prefs(file, {true, true}));
  // The old text has 61 bytes and the new one 29, so without the truncation 32 old bytes would
  // trail the new object.
  EXPECT_EQ(testing::read_file(file), R"({"enabled":true,"asked":true})");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(load_prefs(file), (Prefs{true, true}));
}

TEST(Prefs, AFileThatCannotBeReadOrWrittenIsNoAnswerAndTheSystemsText) {
  testing::TempDir dir;
  // A folder where the file belongs: refused whoever runs the test, root included.
  std::filesystem::create_directory(dir / "analytics.json");
  EXPECT_EQ(load_prefs(dir / "analytics.json"), (Prefs{false, false}));
  Status written = write_prefs(dir / "analytics.json", {true, true});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");

  // O_CREAT makes the file but not its parent folder, so open fails and nothing is created.
  written = write_prefs(dir / "missing" / "analytics.json", {true, true});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

}  // namespace
}  // namespace keslo
