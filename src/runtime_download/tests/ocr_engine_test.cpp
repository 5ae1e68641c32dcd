#include "runtime_download/ocr_engine.h"

#include <gtest/gtest.h>

namespace keslo {
namespace {

TEST(OcrEngine, ThisBuildShipsItsRuntime) { EXPECT_EQ(pin(), std::nullopt); }

TEST(OcrEngine, PinIsTheEntryOfThePlatformKeyOnly) {
  const char* manifest =
      R"({"darwin-aarch64":{"id":"5dfda9a7ae3f2b3d","url":"https://h/r.tar.zst","size":75988611,"sha256":"ab"}})";
  EXPECT_EQ(pin_from_manifest(manifest, "linux-x86_64"), std::nullopt);
  auto p = pin_from_manifest(manifest, "darwin-aarch64");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->id, "5dfda9a7ae3f2b3d");
  EXPECT_EQ(p->size, 75988611u);
  // The id becomes a folder name: anything but 16 hex digits is no entry.
  EXPECT_EQ(pin_from_manifest(R"({"k":{"id":"../../x","url":"u","size":1,"sha256":"s"}})", "k"), std::nullopt);
  EXPECT_EQ(pin_from_manifest(R"({"k":{"id":"0123456789abcdef","url":"u","size":-1,"sha256":"s"}})", "k"),
            std::nullopt);
}

}  // namespace
}  // namespace keslo
