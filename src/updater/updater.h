#pragma once
// The self-updater: checks the update endpoint for a newer version, downloads its package into
// memory, and installs it over the running install tree. Built afresh for every command from
// the configured endpoint and public key.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/update_manifest.h"

namespace keslo {

struct UpdaterOptions {
  std::string endpoint;  // the manifest's address; empty when updates are not set up
  std::string pubkey;    // base64 of the minisign public-key file
  std::string package_name;
  std::string version;   // the running version
  bool allow_loopback_http = false;  // test builds: http://127.0.0.1 for the manifest and package
  std::filesystem::path executable;  // the running executable, whose folder is the install tree
};

// The largest package held in memory.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;

class Updater {
 public:
  // Fails with "Updates aren't set up in this version of the app" when there is no usable
  // endpoint or the key does not decode.
  static Result<Updater> build(UpdaterOptions settings);

  // None when nothing newer is announced. Fails with the check's whole sentence.
  Result<std::optional<UpdateRecord>> check() const;

  // The whole package. `on_chunk` runs once per received chunk, in order, with its length and
  // the response's Content-Length when it gives one. Fails with the bare reason.
  using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
  Result<std::string> download(const UpdateRecord& record, const ChunkCallback& on_chunk) const;

  // Checks the package and replaces the install tree with it. Fails with the bare reason.
  Status install(const UpdateRecord& record, std::string_view package) const;

 private:
  Updater(UpdaterOptions settings, MinisignPublicKey key) : settings_(std::move(settings)), key_(key) {}
  UpdaterOptions settings_;
  MinisignPublicKey key_;
};

}  // namespace keslo
