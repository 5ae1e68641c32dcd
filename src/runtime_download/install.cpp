#include "runtime_download/install.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "platform/http.h"
#include "runtime_download/download_flags.h"
#include "runtime_download/download_support.h"
#include "runtime_download/ocr_engine.h"
#include "runtime_download/unpack.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "KesloRIRUdeve/" KESLO_VERSION;

Status download_archive(const AppLink& app, const Pin& pin, const fs::path& folder, const fs::path& partial) {
  http::Options options;
  options.user_agent = kUserAgent;
  auto client = http::Client::create(options);
  if (!client) return error("Download failed: " + client.error());
  // Never continued: every download starts at byte 0.
  auto file = create_truncated(partial);
  if (!file) return error("Can't save the download: " + file.error());

  // The Pin's size is the total; a Content-Length the server sends is not used.
  std::uint64_t last_event = 0;
  PieceWriter writer(file->get(), {&runtime_cancel, pin.size, kDamagedEngine, 0, pin.size, &last_event,
                                   [&](std::uint64_t done) {
                                     app.emit("app://runtime-progress", download_progress(done, pin.size));
                                   }});
  const http::Transfer got = client->get(pin.url, [&](std::string_view piece) { return writer(piece); });
  if (got.stopped) return error(*got.stopped);
  if (got.failure) return error("Download failed: " + *got.failure);
  return flush_to_disk(file->get(), folder);
}

Status attempt(const AppLink& app, const Pin& pin, const fs::path& folder, const fs::path& partial,
               const std::optional<fs::path>& archive) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error(map_save_error(ec.value()));
  if (!archive) {
    if (Status downloaded = download_archive(app, pin, folder, partial); !downloaded) return downloaded;
  }
  auto installed = unpack_runtime_archive(archive ? *archive : partial, folder, pin.id, pin);
  if (!installed) return error(installed.error());
  // A folder that does not open as a runtime stays installed, unswitched and unpruned: the
  // next start of the app opens it.
  RuntimeStatus opened = open_runtime(*installed);
  if (!opened) return error(opened.error());
  app.switch_runtime(opened);
  prune_other_runtimes(folder, pin.id);
  return {};
}

}  // namespace

Status install_runtime(const AppLink& app, const std::optional<fs::path>& archive) {
  const std::optional<Pin>& pin = load_runtime_manifest();
  if (!pin) return error("This version of the app includes its OCR engine");
  const std::optional<fs::path> folder = runtime_dir();
  if (!folder) return error("No place to save the OCR engine");
  if (runtime_present()) return {};
  if (runtime_downloading.exchange(true)) return error("Already downloading");

  runtime_cancel.store(false);
  runtime_last_error.set(std::nullopt);
  const fs::path partial = *folder / (pin->id + ".tar.zst.part");
  const Status outcome = run_guarded([&] { return attempt(app, *pin, *folder, partial, archive); });

  // The flag and the text are in place before the event, so that a status asked on it
  // already sees the attempt over.
  ::unlink(partial.c_str());
  if (!outcome) runtime_last_error.set(outcome.error());
  runtime_downloading.store(false);
  app.emit("app://runtime-changed", nullptr);
  return outcome;
}

void startup_install_task(const AppLink& app) {
  if (Status installed = install_runtime(app, std::nullopt); !installed) {
    std::fprintf(stderr, "OCR engine download: %s\n", installed.error().c_str());
  }
}

}  // namespace keslo
