#pragma once
// The folder steps of installing an update. The install tree is the folder of the running
// executable, holding it and `resources/`; only a tree that `cmake --install` made (it carries
// the marker) is ever replaced, and the new tree is swapped in whole, in one rename where the
// file system can exchange two folders. Each step answers nothing or the bare reason.

#include <filesystem>
#include <functional>
#include <string_view>

#include "model/result.h"

namespace keslo {

// Written by the install rules only, never by a build: the build tree has none.
inline constexpr std::string_view kInstallTreeMarker = "resources/install-tree";

// The staging tree beside `tree`, on the same file system: "{tree}.new"; and the place the
// running tree moves to when the two cannot be exchanged: "{tree}.old".
std::filesystem::path staging_tree(const std::filesystem::path& tree);
std::filesystem::path old_tree(const std::filesystem::path& tree);

// `tree` is an absolute path and carries the marker as a regular file.
Status check_installed(const std::filesystem::path& tree);

// `staged` carries the marker, a regular executable file named `executable`, and the worker
// script, each a regular file of its own (no link).
Status check_complete(const std::filesystem::path& staged, std::string_view executable);

// Flushes the file system that holds `staged` to the disk.
Status sync_tree(const std::filesystem::path& staged);

// The renames of the swap, passed in so that a test can make them fail. Each answers 0 or the
// errno value of its failure.
struct SwapCalls {
  // Exchanges two folders atomically (renameat2 with RENAME_EXCHANGE).
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  static SwapCalls system();
};

// Puts `staged` in the place of `tree`. Where the file system cannot exchange the two (EINVAL,
// ENOSYS), the tree moves to "{tree}.old" and the staged one into its place, and back again
// when that second rename fails. Then the old tree is removed (best effort) and the parent
// folder flushed. On failure `tree` is where and what it was.
Status replace_tree(const std::filesystem::path& staged, const std::filesystem::path& tree,
                    const SwapCalls& calls = SwapCalls::system());

}  // namespace keslo
