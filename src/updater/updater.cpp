/*
 * Carries an update through its three steps: check fetches the manifest and compares versions,
 * download collects the package in memory, and install hands it over with the key and signature.
 * build refuses unusable settings first, so an existing Updater has a decoded key and an allowed
 * endpoint. The steps share no state beyond those settings; the caller passes the record and the
 * package bytes along.
 */
#include "updater/updater.h"

#include <chrono>

#include "platform/http.h"

namespace keslo {

namespace {

bool in_2xx(long status) { return status >= 200 && status <= 299; }

std::string user_agent(const UpdaterOptions& settings) { return settings.package_name + "/" + settings.version; }

// What ended a transfer that did not end well: the client's text or our own reason.
std::string transfer_text(const http::Transfer& transfer) {
  // The order matters: the status is reported only when neither the client nor our callback gave a
  // reason.
  if (transfer.failure) return *transfer.failure;
  if (transfer.stopped) return *transfer.stopped;
  return "HTTP status " + std::to_string(transfer.status);
}

}  // namespace

Result<Updater> Updater::build(UpdaterOptions settings) {
  auto key = read_minisign_public_key(settings.pubkey);
  if (!key || !is_allowed_address(settings.endpoint, settings.allow_loopback_http) ||
      !std::string_view(settings.endpoint).ends_with("/latest.json")) {
    return error("Updates aren't set up in this version of the app");
  }
  return Updater(std::move(settings), *key);
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  http::Options options;
  options.user_agent = user_agent(settings_);
  options.connect_timeout = std::chrono::seconds(30);
  options.whole_timeout = std::chrono::seconds(60);
  auto client = http::Client::create(options);
  if (!client) return error("Couldn't check for updates: " + client.error());

  constexpr const char* kTooLarge = "it's larger than 1 MiB";
  std::string body;
  http::Transfer transfer = client->get(settings_.endpoint, [&](std::string_view piece) -> Status {
    // The subtraction can't wrap, because `body` never grows past the limit. With 1,048,000 bytes
    // held, 576 more fit and a piece of 577 stops the transfer.
    if (piece.size() > kMaxManifestBytes - body.size()) return error(kTooLarge);
    body.append(piece);
    return {};
  });
  // Must come before the general failure test, which would report the oversized manifest as
  // "Couldn't check for updates".
  if (transfer.stopped && *transfer.stopped == kTooLarge) {
    return error(std::string("The update information can't be read: ") + kTooLarge);
  }
  if (!transfer.ok() || !in_2xx(transfer.status)) return error("Couldn't check for updates: " + transfer_text(transfer));
  return read_update_manifest(body, settings_.version, settings_.allow_loopback_http);
}

Result<std::string> Updater::download(const UpdateRecord& record, const ChunkCallback& on_chunk) const {
  http::Options options;
  options.user_agent = user_agent(settings_);
  options.connect_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(60);
  auto client = http::Client::create(options);
  if (!client) return Error{client.error()};

  std::string package;
  http::Transfer transfer = client->get(record.url, [&](std::string_view piece) -> Status {
    // Tested before appending, so `on_chunk` never counts a refused piece.
    if (piece.size() > kMaxPackageBytes - package.size()) return error("the package is larger than 1 GiB");
    package.append(piece);
    on_chunk(piece.size(), client->content_length());
    return {};
  });
  // The status is looked at only after the transfer, so `on_chunk` may already have run for a
  // response that fails here.
  if (!transfer.ok() || !in_2xx(transfer.status)) return error(transfer_text(transfer));
  return package;
}

Status Updater::install(const UpdateRecord& record, std::string_view package) const {
  // For "/opt/app/run" the folder is "/opt/app" and the file name "run".
  const InstallTarget target{settings_.executable.parent_path(), settings_.executable.filename().string()};
  // The comment is built from the record's version, so the record must be the one the package was
  // downloaded for.
  return install_package(key_, signed_comment(settings_.package_name, record.version), record.signature, package,
                         target);
}

}  // namespace keslo
