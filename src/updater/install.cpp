/*
 * Verifies an update package in memory and then replaces the app's folder with its contents. The
 * disk part is a chain in which one Status carries the first failure past the remaining steps to
 * the cleanup. The folder checks, the flush and the swap come from install_tree, while unpacking
 * is done here.
 */
#include "updater/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "platform/build_constants.h"
#include "runtime_download/download_support.h"
#include "runtime_download/extract.h"

namespace keslo {

namespace {

// Serialises the disk steps of installs: two interleaved ones could swap in a half-written tree.
std::mutex g_install_mutex;

Status unpack(std::string_view package, const std::filesystem::path& staged) {
  // Clears what an interrupted install may have left, since mkdir fails on an existing folder.
  remove_tree(staged);
  if (::mkdir(staged.c_str(), 0755) != 0) return error("can't replace the app's folder: " + system_text(errno));
  ExtractResult extracted = extract_tar_zst(staged, package);
  switch (extracted.kind) {
    case ExtractResult::Kind::ok:
      return {};
    case ExtractResult::Kind::cannot_set_up:
      return error("the package can't be unpacked on this system");
    case ExtractResult::Kind::failed:
      return error(extracted.reason);
  }
  return {};
}

}  // namespace

std::string signed_comment(std::string_view package_name, std::string_view version) {
  return std::string(package_name) + " " + std::string(version) + " " + std::string(kManifestPlatformKey);
}

Status install_package(const MinisignPublicKey& key, std::string_view expected_comment, std::string_view signature,
                       std::string_view package, const InstallTarget& target, const SwapCalls& calls) {
  auto signature_file = decode_base64(signature);
  if (!signature_file) return error("the signature can't be read");
  auto comment = verify_minisign(key, *signature_file, package);
  if (!comment) return Error{comment.error()};
  // An exact match also refuses a correctly signed package of another version, because its comment
  // names that version.
  if (*comment != expected_comment) return error("the package is for another version or system");

  // Taken only now, as the checks above work on memory alone; it is held until the staging tree is
  // swapped in or removed.
  std::lock_guard lock(g_install_mutex);
  if (Status installed = check_installed(target.tree); !installed) return installed;
  const std::filesystem::path staged = staging_tree(target.tree);
  Status done = unpack(package, staged);
  if (done) done = check_complete(staged, target.executable);
  if (done) done = sync_tree(staged);
  if (done) done = replace_tree(staged, target.tree, calls);
  if (!done) remove_tree(staged);
  return done;
}

}  // namespace keslo
