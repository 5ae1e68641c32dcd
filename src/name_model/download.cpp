/*
 * Fetches the name model into a staging folder and swaps it in whole. download_name_model makes
 * the refusals, claims the process-wide downloading flag and runs one attempt. The attempt probes
 * the Python runtime, then requests the files one after another, and staging takes the real
 * folder's place only when each file has passed its digest. The caller clears staging and the flag
 * before it sends the changed event.
 */
#include "name_model/download.h"

#include <cstdio>
#include <system_error>

#include "name_model/download_flags.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/test_overrides.h"
#include "runtime_download/download_support.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeScript = "import numpy, onnxruntime, tokenizers";

// The runtime's Python must import what the name finder needs; its exit code is the answer.
Status probe_runtime(const WorkerRuntime& runtime) {
  // The -I option keeps PYTHON* variables and the user's site-packages out of the import test.
  SpawnOptions options = runtime_spawn_options(runtime, runtime.python, {"-I", "-c", kProbeScript});
  options.streams = ChildStreams::Discard;
  auto child = spawn_process(options);
  if (child) {
    auto status = wait_process(child->pid);
    if (status && status->code == 0) return {};
  }
  return error("Finding names doesn't work on this version of the system");
}

bool can_check(const NameModelSource& source) {
  if (!source.hub || source.hub->empty()) return false;
  for (const auto& row : source.files) {
    if (!is_sha256_text(row.sha256)) return false;
  }
  return true;
}

Status fetch_file(const AppLink& app, http::Client& client, const std::string& address, const fs::path& path,
                  const NameModelFile& row, std::uint64_t done_before, std::uint64_t total,
                  std::uint64_t& last_event) {
  auto file = create_truncated(path);
  if (!file) return error(file.error());
  // done_before shifts this file's count into the overall total, and last_event belongs to
  // attempt, so both files share one progress record.
  PieceWriter writer(file->get(), {&name_model_cancel, row.size, kDamagedModel, done_before, total, &last_event,
                                   [&](std::uint64_t done) {
                                     app.emit("app://name-model-progress", download_progress(done, total));
                                   }});
  const http::Transfer got = client.get(address, [&](std::string_view piece) { return writer(piece); });
  // A stop comes from the writer and keeps its own text, such as the damaged message; a transfer
  // failure gets the prefix.
  if (got.stopped) return error(*got.stopped);
  if (got.failure) return error("Download failed: " + *got.failure);
  // The digest is taken by reading the file again through its path, so the written bytes are
  // flushed first.
  if (Status flushed = flush_to_disk(file->get(), path.parent_path()); !flushed) return flushed;
  return verify_model_file(path, row);
}

Status attempt(const AppLink& app, const NameModelSource& source, const WorkerRuntime& runtime,
               const fs::path& folder, const fs::path& staging) {
  if (Status probed = probe_runtime(runtime); !probed) return probed;
  remove_tree(staging);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return error(system_text(ec.value()));

  std::uint64_t total = 0;
  for (const auto& row : source.files) total += row.size;
  // Without a digest to check against, nothing is requested: the files could never pass.
  if (!can_check(source)) return error("Download failed: this version of the app can't check the name finder's files");
  auto client = http::Client::create(http::Options{});
  if (!client) return error("Download failed: " + client.error());

  std::uint64_t done = 0, last_event = 0;
  for (const auto& row : source.files) {
    const std::string address = *source.hub + std::string(kNameModelRepository) + "/" + std::string(row.remote_path);
    if (Status got = fetch_file(app, *client, address, staging / row.local_name, row, done, total, last_event); !got) {
      return got;
    }
    // With the compiled sizes the second file starts at 16,331,948 of 365,452,872.
    done += row.size;
  }
  // rename replaces a directory only when it is empty, so the old folder goes first; by now every
  // file has passed its digest.
  remove_tree(folder);
  if (std::rename(staging.c_str(), folder.c_str()) != 0) {
    return error("Can't save the download: " + system_text(errno));
  }
  return {};
}

}  // namespace

NameModelSource this_build_name_model() {
  NameModelSource source;
  source.hub = test_only_or_compiled("VRM_TEST_MODEL_HUB", kModelHub);
  source.files.assign(std::begin(kNameModelFiles), std::end(kNameModelFiles));
  if (is_test_build()) {
    const std::string digests = test_override("VRM_TEST_MODEL_SHA256").value_or("");
    // With "aa,bb" the digests are aa and bb; without a comma the whole text goes to the first
    // file and the second stays empty, which can_check refuses.
    const auto comma = digests.find(',');
    source.files[0].sha256 = digests.substr(0, comma);
    source.files[1].sha256 = comma == std::string::npos ? "" : digests.substr(comma + 1);
  }
  return source;
}

Status verify_model_file(const fs::path& path, const NameModelFile& row) {
  auto digest = file_sha256(path);
  if (!digest) return error(digest.error());
  if (*digest != row.sha256) return error(kDamagedModel);
  return {};
}

Status download_name_model(const AppLink& app, const NameModelSource& source) {
  if (name_model_installed()) return {};
  const auto folder = name_model_folder();
  if (!folder) return error("No place to save the download");
  const RuntimeStatus runtime = app.current_runtime();
  if (!runtime) return error(runtime.error());
  // The flag is claimed after the other refusals, so none of them has to release it, and before
  // the cancel flag is cleared, so a refused second call can't wipe a cancel meant for the running
  // attempt.
  if (name_model_downloading.exchange(true)) return error("Already downloading");
  name_model_cancel.store(false);

  const fs::path staging = name_model_staging(*folder);
  // The outcome is held, not returned at once, so the clean-up and event below follow a failure
  // too.
  const Status outcome = run_guarded([&] { return attempt(app, source, *runtime, *folder, staging); });

  remove_tree(staging);
  // Released before the event, so that a status asked on it already sees the attempt over.
  name_model_downloading.store(false, std::memory_order_release);
  app.emit("app://name-model-changed", nullptr);
  return outcome;
}

}  // namespace keslo
