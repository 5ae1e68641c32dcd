/*
 * Holds the folder steps of an install: recognising an installed tree, checking and flushing the
 * staged one, and swapping the two. replace_tree does no checks of its own on the staged tree, so
 * the completeness check and the flush must come first. The renames go through SwapCalls, so a
 * caller can supply other functions that answer 0 or an errno value.
 */
#include "updater/install_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime_download/download_support.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

Error cannot_replace(int err) { return error("can't replace the app's folder: " + system_text(err)); }

bool is_plain_file(const fs::path& path, bool executable = false) {
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link to a suitable file doesn't count.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !executable || (st.st_mode & S_IXUSR) != 0;
}

// Answers 0 or an errno value. Flushing a folder makes renames inside it durable.
int fsync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Saved before close, which may overwrite errno.
  int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

// The suffix is added to the path's text, so /opt/app gives /opt/app.new in the same parent. The
// tree must come without a trailing slash, or the result would lie inside it.
fs::path staging_tree(const fs::path& tree) { return fs::path(tree.string() + ".new"); }
fs::path old_tree(const fs::path& tree) { return fs::path(tree.string() + ".old"); }

Status check_installed(const fs::path& tree) {
  // A tree that could not be told (the executable's path was unreadable) is none.
  if (!tree.is_absolute() || !is_plain_file(tree / kInstallTreeMarker)) {
    return error("this copy of the app wasn't installed, so it can't replace itself");
  }
  return {};
}

Status check_complete(const fs::path& staged, std::string_view executable) {
  if (executable.empty() || !is_plain_file(staged / kInstallTreeMarker) ||
      !is_plain_file(staged / executable, true) || !is_plain_file(staged / "resources/worker/vrm_worker.py")) {
    return error("the package isn't a complete copy of the app");
  }
  return {};
}

Status sync_tree(const fs::path& staged) {
  int fd = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return cannot_replace(errno);
  // One call flushes the whole file system that holds the folder, so the tree needn't be walked
  // file by file.
  int err = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return cannot_replace(err);
  return {};
}

SwapCalls SwapCalls::system() {
  SwapCalls calls;
  calls.exchange = [](const fs::path& a, const fs::path& b) {
    // Exchanges both paths in one atomic step, and both must exist.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  calls.rename = [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  return calls;
}

Status replace_tree(const fs::path& staged, const fs::path& tree, const SwapCalls& calls) {
  fs::path previous;  // where the running tree is once the new one is in place
  remove_tree(old_tree(tree));  // left over from an install that was cut short
  if (int err = calls.exchange(staged, tree); err == 0) {
    // After the exchange the staging path holds the old version.
    previous = staged;
  } else if (err == EINVAL || err == ENOSYS) {
    // Without support for the exchange, two renames do the work. The old tree moves aside first,
    // because rename can't replace a folder that has contents.
    previous = old_tree(tree);
    if (int moved = calls.rename(tree, previous); moved != 0) return cannot_replace(moved);
    if (int placed = calls.rename(staged, tree); placed != 0) {
      // Puts the old tree back; the error answered is still that of the failed placement.
      calls.rename(previous, tree);
      return cannot_replace(placed);
    }
  } else {
    return cannot_replace(err);
  }
  // Removed only once the new tree is in place, since until then it is the way back.
  remove_tree(previous);
  (void)fsync_folder(tree.parent_path());
  return {};
}

}  // namespace keslo
