/*
 * Installs an engine archive in an order that keeps the existing install until its replacement is
 * ready. The checks on the archive come first and touch nothing in the runtime folder; then the
 * staging folder is emptied, filled and inspected, and only after that is the old folder removed
 * and the new one renamed into its place. Each step returns its own error at once, so later steps
 * can rely on the earlier ones.
 */
#include "runtime_download/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/process.h"
#include "runtime_download/download_support.h"
#include "runtime_download/extract.h"

namespace keslo {

namespace fs = std::filesystem;

std::string map_save_error(int err) { return "Can't save the OCR engine: " + system_text(err); }

Result<fs::path> unpack_runtime_archive(const fs::path& archive, const fs::path& runtime_folder,
                                        const std::string& id, const Pin& pin) {
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) return error(system_text(errno));
  // The size first: a file of another size is never read at all.
  if (static_cast<std::uint64_t>(st.st_size) != pin.size) return error(kDamagedEngine);
  auto digest = file_sha256(archive);
  if (!digest) return error(digest.error());
  if (*digest != pin.sha256) return error(kDamagedEngine);

  const fs::path staging = runtime_folder / (id + ".part");
  const fs::path final_folder = runtime_folder / id;
  // Creating a folder that already exists is no error, so without this, files from an earlier
  // attempt would end up in the new install.
  remove_tree(staging);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return error(map_save_error(ec.value()));

  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return error(system_text(errno));
  const ExtractResult unpacked = extract_tar_zst(staging, fd.get());
  fd.reset();
  if (unpacked.kind == ExtractResult::Kind::cannot_set_up) return error(kDamagedEngine);
  // The part-filled staging folder stays: the next attempt, the pruning or the next start
  // removes it.
  if (!unpacked.ok()) return error("Can't unpack the OCR engine: " + unpacked.reason);

  struct stat python {};
  // stat follows symbolic links, so a link to a regular file passes, while a folder or a dangling
  // link doesn't.
  if (::stat((staging / "python/bin/python3").c_str(), &python) != 0 || !S_ISREG(python.st_mode)) {
    remove_tree(staging);
    return error("This file isn't the OCR engine for this version of the app.");
  }
  // A rename can't replace a folder that has files in it, so the old one must go first. Staging
  // sits beside it in the same parent, so the move needs no copying.
  remove_tree(final_folder);
  if (std::rename(staging.c_str(), final_folder.c_str()) != 0) return error(map_save_error(errno));
  return final_folder;
}

}  // namespace keslo
