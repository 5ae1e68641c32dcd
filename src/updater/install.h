#pragma once
// Installing a downloaded update package, in this order; nothing is written to the disk before
// the signature and its trusted comment hold:
//   1. the minisign signature over the bytes in memory (key id, signature, global signature);
//   2. the trusted comment names this package's version and system;
//   3. the running tree carries the install marker;
//   4. the package is unpacked into "{tree}.new", beside the tree on the same file system;
//   5. the new tree is a complete copy of the app;
//   6. its file system is flushed to the disk;
//   7. the new tree is swapped in, and the old one removed.
// On any failure the staging tree is removed and the running tree is left as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/result.h"
#include "updater/install_tree.h"
#include "updater/minisign.h"

namespace keslo {

struct InstallTarget {
  std::filesystem::path tree;  // the running tree: the folder of the executable
  std::string executable;      // the running executable's file name
};

// The trusted comment a package for `version` must carry: "{package} {version} {platform}".
std::string signed_comment(std::string_view package_name, std::string_view version);

// `signature` is the manifest's text: base64 of the whole .minisig file. Answers the bare reason
// of a failure. Installs in one process never overlap on the disk.
Status install_package(const MinisignPublicKey& key, std::string_view expected_comment, std::string_view signature,
                       std::string_view package, const InstallTarget& target,
                       const SwapCalls& calls = SwapCalls::system());

}  // namespace keslo
