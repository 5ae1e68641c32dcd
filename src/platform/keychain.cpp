/*
 * Reads, writes and checks one Secret Service item with libsecret's blocking calls. The methods
 * name it by the same pair of attributes, service and account, in an argument list that ends with
 * a null. What libsecret hands out, such as values, lists and errors, is owned here and released
 * before the method returns, after its contents have been copied into C++ types.
 */
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <utility>

namespace keslo {
namespace {

// Takes over `err` and frees it, so the text is copied first; a null error gives "unknown error".
std::string take_message(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  g_clear_error(&err);
  return text;
}

class SecretServiceKeychain final : public Keychain {
 public:
  // The schema is named after the service; the attributes are matched by value only, so that
  // other tools (secret-tool) find the item.
  explicit SecretServiceKeychain(KeychainItem item)
      : item_(std::move(item)),
        schema_{item_.service.c_str(),
                SECRET_SCHEMA_DONT_MATCH_NAME,
                {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr} {}

  Result<std::optional<std::string>> lookup() override {
    GError* err = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(&schema_, nullptr, &err, "service",
                                                            item_.service.c_str(), "account",
                                                            item_.account.c_str(), nullptr);
    if (err) {
      if (value) secret_value_unref(value);
      return error(take_message(err));
    }
    // Neither error nor value means that nothing readable matched, which is not a failure.
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so zero bytes in the secret survive, and before the unref that may free
    // them.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  Status store(const std::string& secret) override {
    // libsecret answers "text/plain" whatever is stored here; nothing reads the type back.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    GError* err = nullptr;
    gboolean stored = secret_password_store_binary_sync(&schema_, SECRET_COLLECTION_DEFAULT, item_.label.c_str(),
                                                        value, nullptr, &err, "service", item_.service.c_str(),
                                                        "account", item_.account.c_str(), nullptr);
    secret_value_unref(value);
    if (err) return error(take_message(err));
    if (!stored) return error("the item was not stored");
    return {};
  }

  Result<bool> locked() override {
    GHashTable* attributes = secret_attributes_build(&schema_, "service", item_.service.c_str(), "account",
                                                     item_.account.c_str(), nullptr);
    GError* err = nullptr;
    // Asks for all matches rather than the first, and without the unlock flag, so a locked item is
    // reported as it is.
    GList* items = secret_service_search_sync(nullptr, &schema_, attributes, SECRET_SEARCH_ALL, nullptr, &err);
    g_hash_table_unref(attributes);
    if (err) {
      g_list_free_full(items, g_object_unref);
      return error(take_message(err));
    }
    bool any_locked = false;
    for (GList* l = items; l; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) any_locked = true;
    }
    g_list_free_full(items, g_object_unref);
    return any_locked;
  }

 private:
  // Must stay declared before `schema_`, which keeps a pointer into `service`: members are built
  // in this order, and const keeps the text in place.
  const KeychainItem item_;
  const SecretSchema schema_;
};

}  // namespace

std::unique_ptr<Keychain> secret_service_keychain(KeychainItem item) {
  return std::make_unique<SecretServiceKeychain>(std::move(item));
}

}  // namespace keslo
