// The Secret Service keychain against a real gnome-keyring of this test's own (scripts/
// with-keyring): the item round-trips raw bytes, is replaced in place, and once the collection
// is locked reads as absent, which only the locked check tells apart.
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace keslo {
namespace {

void lock_default_collection() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  ASSERT_TRUE(service) << err->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_TRUE(collection) << (err ? err->message : "no default collection");
  GList objects = {collection, nullptr, nullptr};
  const gint locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &err);
  EXPECT_EQ(locked, 1) << (err ? err->message : "");
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(SecretServiceKeychain, RawBytesRoundTripAndALockedItemReadsAsAbsent) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
  auto keychain = secret_service_keychain({"com.example.keslo-test", "round-trip-key", "Keslo test key"});
  auto other = secret_service_keychain({"com.example.keslo-test", "another-account", "Keslo test key"});

  auto none = keychain->lookup();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_EQ(keychain->locked().value(), false);

  std::string secret(32, '\0');
  for (int i = 0; i < 32; ++i) secret[i] = static_cast<char>(i * 8);  // NULs and bytes above 127
  ASSERT_TRUE(keychain->store(secret).ok());
  ASSERT_TRUE(keychain->store(secret).ok());  // replaced, not added
  ASSERT_TRUE(other->store("other").ok());
  EXPECT_EQ(keychain->lookup().value(), secret);
  EXPECT_EQ(other->lookup().value(), "other");

  lock_default_collection();
  auto hidden = keychain->lookup();
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  EXPECT_FALSE(*hidden) << "a locked item reads as no item";
  auto locked = keychain->locked();
  ASSERT_TRUE(locked.ok()) << locked.error();
  EXPECT_TRUE(*locked);
  auto missing = secret_service_keychain({"com.example.keslo-test", "never-stored", "x"})->locked();
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace keslo
