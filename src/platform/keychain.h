#pragma once
// The system keychain as the app uses it: one generic password item, named by a service and an
// account, holding raw bytes. On Linux it is the Secret Service (libsecret, gnome-keyring).
// Every call may wait on the session bus or on an unlock prompt: call it from a blocking
// thread, never the window's.

#include <memory>
#include <optional>
#include <string>

#include "model/result.h"

namespace keslo {

struct KeychainItem {
  std::string service;
  std::string account;
  std::string label;  // what the keychain shows the user
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's bytes; none when there is no such item that can be read; or the keychain's own
  // error text.
  virtual Result<std::optional<std::string>> lookup() = 0;
  // Creates or replaces the item; the keychain's error text on failure.
  virtual Status store(const std::string& secret) = 0;
  // True when an item of this service and account exists but is locked. A locked item reads
  // as "no item" above, without an error.
  virtual Result<bool> locked() = 0;
};

// The Secret Service item with string attributes "service" and "account", in the default
// collection.
std::unique_ptr<Keychain> secret_service_keychain(KeychainItem item);

}  // namespace keslo
