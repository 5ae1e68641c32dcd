#pragma once
// The application's fixed configuration, compiled in (generated from the build settings).

#include <string_view>

namespace keslo {

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  std::string_view entry;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct UpdaterSettings {
  std::string_view endpoint;  // the update manifest, ".../latest.json"
  std::string_view pubkey;    // base64 of the two-line minisign public-key file
  std::string_view windows_install_mode;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  WindowSettings window;
  std::string_view content_security_policy;
  UpdaterSettings updater;
};

const AppConfig& app_config();

}  // namespace keslo
