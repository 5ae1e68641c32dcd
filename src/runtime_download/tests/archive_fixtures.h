#pragma once
// Test fixture helpers: zstd-compressed tar archives made at test time by Debian's Python
// (`tarfile` writes any name, mode, time, link or long name) and the `zstd` command, and a
// listing of a folder tree that shows any change to it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/temp_dir.h"

namespace keslo::testing {

// Writes `tar_name` with the entries `body` adds, then compresses it to `tar_name`.zst unless
// `compress` is false. In `body`: add(name, data=b"", mode=0o644, kind=REG, link="",
// mtime=1234567890); kinds REG, DIR, SYM, LNK (hard link), FIFO; `fmt` is the tar format.
inline std::filesystem::path make_archive(const std::filesystem::path& dir, const std::string& tar_name,
                                          const std::string& body, bool compress = true,
                                          const std::string& fmt = "tarfile.PAX_FORMAT") {
  const std::filesystem::path script = dir / (tar_name + ".py");
  const std::filesystem::path tar = dir / tar_name;
  write_file(script,
             "import io, sys, tarfile\n"
             "REG, DIR, SYM, LNK, FIFO = tarfile.REGTYPE, tarfile.DIRTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE, "
             "tarfile.FIFOTYPE\n"
             "t = tarfile.open(sys.argv[1], 'w', format=" + fmt + ")\n"
             "def add(name, data=b'', mode=0o644, kind=REG, link='', mtime=1234567890):\n"
             "    i = tarfile.TarInfo(name)\n"
             "    i.type, i.mode, i.linkname, i.mtime = kind, mode, link, mtime\n"
             "    i.size = len(data) if kind == REG else 0\n"
             "    i.uid, i.gid, i.uname, i.gname = 4321, 4321, 'maker', 'maker'\n"
             "    t.addfile(i, io.BytesIO(data) if kind == REG else None)\n" +
                 body + "\nt.close()\n");
  const std::string make = "/usr/bin/python3 '" + script.string() + "' '" + tar.string() + "'";
  if (std::system(make.c_str()) != 0) throw std::runtime_error("tarfile failed: " + tar_name);
  if (!compress) return tar;
  const std::string zst = tar.string() + ".zst";
  const std::string pack = "zstd -q -f '" + tar.string() + "' -o '" + zst + "'";
  if (std::system(pack.c_str()) != 0) throw std::runtime_error("zstd failed: " + tar_name);
  return zst;
}

// One line per entry under `root` (sorted): path, kind, mode, size, time, and the content
// or the link's target. Two equal listings mean nothing in the tree changed.
inline std::string tree_listing(const std::filesystem::path& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string line = std::filesystem::relative(it->path(), root).string() + " " + std::to_string(st.st_mode) +
                       " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) line += std::filesystem::read_symlink(it->path(), ec).string();
    else if (S_ISREG(st.st_mode)) line += read_file(it->path());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// The stat of `path` without following a link there.
inline struct stat lstat_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace keslo::testing
