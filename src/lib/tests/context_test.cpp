/*
 * Checks two things built into the program: the context made from the app's configuration and the
 * table of embedded frontend files. The table is compared with the build output on disk, so that
 * folder must exist and match the build being tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/app_config.h"
#include "lib/assets.h"
#include "lib/context.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

TEST(Context, CarriesTheConfiguredIdentityWindowAndPolicy) {
  auto context = build_context();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->product_name, "Keslo PDF Tools");
  EXPECT_EQ(context->version, "0.3.2");
  EXPECT_EQ(context->identifier, "com.quernwald.rirudeve");
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.entry, "index.html");
  EXPECT_EQ(context->window.width, 1200);
  EXPECT_EQ(context->window.min_height, 560);
  EXPECT_EQ(context->content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  // Checks just the length of the key, which catches a cut or padded value but not a changed one.
  EXPECT_EQ(app_config().updater.pubkey.size(), 152u);
}

// The table holds exactly the build output, byte for byte after decompression.
TEST(Assets, TableMatchesTheFrontendBuildOutput) {
  const fs::path dist = KESLO_FRONTEND_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Makes the table's key from the file's place under dist: dist/index.html becomes /index.html,
    // with forward slashes.
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto asset = find_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, bytes) << path;
  }
  // The loop proves that no file on disk is absent from the table; equal counts also rule out
  // extra entries.
  EXPECT_EQ(embedded_assets().size(), files);
  EXPECT_EQ(find_asset("/index.html")->content_type, "text/html");
  for (const EmbeddedAsset& a : embedded_assets()) {
    if (a.path.ends_with(".js")) {
      EXPECT_EQ(a.content_type.substr(0, 15), "text/javascript");
    }
  }
  // Lookup is exact: no default page for the root, no ignored case and no added or dropped slash.
  for (const char* unknown : {"/", "/nope.js", "index.html", "/INDEX.HTML", "/index.html/"}) {
    EXPECT_FALSE(find_asset(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace keslo
