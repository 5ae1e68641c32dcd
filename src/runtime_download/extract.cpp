#include "runtime_download/extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <zstd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "runtime_download/download_support.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr int kWriteFlags =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_NO_AUTODIR;

ExtractResult failed(std::string reason) { return {ExtractResult::Kind::failed, std::move(reason)}; }

// libarchive can fail without a text (after a skipped entry, for one); then a fixed one.
std::string reason_of(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : fallback;
}

// The disk writer's text names the step ("Write failed"); the system's words say why.
std::string disk_reason(archive* a, const char* fallback) {
  std::string reason = reason_of(a, fallback);
  if (const int err = archive_errno(a); err > 0) {
    const std::string why = system_text(err);
    if (reason.find(why) == std::string::npos) reason += ": " + why;
  }
  return reason;
}

struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() {
    if (a != nullptr) archive_read_free(a);
  }
};

struct DiskWriter {
  archive* a = archive_write_disk_new();
  ~DiskWriter() {
    if (a != nullptr) archive_write_free(a);
  }
};

// An entry's path as components below the destination; none when it has a ".." component.
std::optional<std::vector<std::string>> entry_parts(std::string_view raw) {
  std::vector<std::string> parts;
  while (!raw.empty()) {
    const auto slash = raw.find('/');
    std::string_view part = raw.substr(0, slash);
    raw = slash == std::string_view::npos ? std::string_view() : raw.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

std::string joined(const fs::path& root, const std::vector<std::string>& parts, std::size_t count) {
  std::string path = root.native();
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

bool is_inside(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string outside_text(std::string_view name) {
  return "“" + std::string(name) + "” leads outside the folder through a link";
}

// Where a link inside the destination really leads, when that is inside; none otherwise (a
// link to nothing counts as leading outside: it cannot be shown to stay in).
std::optional<std::string> resolve_inside(const std::string& root, const std::string& link) {
  char real[PATH_MAX];
  if (::realpath(link.c_str(), real) == nullptr) return std::nullopt;
  if (!is_inside(root, real)) return std::nullopt;
  return std::string(real);
}

// Walks the first `count` components from the (canonical) destination. Each one must be a
// real folder, or a link that leads to a folder inside; a missing one is made when `make` is
// set, only after the folder above it passed. Returns the real path reached, or why not.
struct Walk {
  std::string real;
  std::string error;
};
Walk walk_folders(const std::string& root, const std::vector<std::string>& parts, std::size_t count, bool make,
                  std::string_view name) {
  std::string here = root;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string next = here + "/" + parts[i];
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT || !make) return {{}, "“" + std::string(name) + "”: " + system_text(errno)};
      if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) {
        return {{}, "“" + std::string(name) + "”: " + system_text(errno)};
      }
      here = next;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      auto real = resolve_inside(root, next);
      if (!real) return {{}, outside_text(name)};
      if (::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {{}, "“" + std::string(name) + "”: " + system_text(ENOTDIR)};
      }
      here = *real;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return {{}, "“" + std::string(name) + "”: " + system_text(ENOTDIR)};
    here = next;
  }
  return {here, {}};
}

// The group a new object in `folder` gets: the folder's own when it has set-group-id, else
// ours. libarchive keeps set-group-id only when the entry's group matches it.
gid_t new_object_group(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) return st.st_gid;
  return ::getegid();
}

bool skipped_kind(mode_t type) {
  return type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK;
}

struct Placement {
  enum class What { write, skip, fail } what;
  std::string reason;  // fail only
};
Placement fail(std::string reason) { return {Placement::What::fail, std::move(reason)}; }

// Rewrites one entry to its absolute place beneath `root` and checks it.
Placement place_entry(archive_entry* entry, const std::string& root) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) return fail("an entry's name can't be read");
  const char* link_target = archive_entry_hardlink(entry);
  if (link_target == nullptr && skipped_kind(archive_entry_filetype(entry))) return {Placement::What::skip, {}};

  auto parts = entry_parts(raw);
  if (!parts || parts->empty()) return {Placement::What::skip, {}};
  Walk parents = walk_folders(root, *parts, parts->size() - 1, true, raw);
  if (!parents.error.empty()) return fail(parents.error);
  const std::string path = joined(root, *parts, parts->size());

  if (archive_entry_filetype(entry) == AE_IFDIR) {
    // A folder's mode and time are applied at the end, through its name: that name must not
    // be a link leading out.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !resolve_inside(root, path)) {
      return fail(outside_text(raw));
    }
  }
  if (link_target != nullptr) {
    auto target = entry_parts(link_target);
    if (!target || target->empty()) return fail("the hard link “" + std::string(raw) + "” points outside the folder");
    Walk where = walk_folders(root, *target, target->size() - 1, false, link_target);
    if (!where.error.empty()) return fail(where.error);
    archive_entry_copy_hardlink(entry, joined(root, *target, target->size()).c_str());
  }
  archive_entry_copy_pathname(entry, path.c_str());
  archive_entry_set_uid(entry, ::geteuid());
  archive_entry_set_gid(entry, new_object_group(parents.real));
  return {Placement::What::write, {}};
}

Status copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return error(reason_of(in, "the archive can't be read"));
    // A failed write is only a warning to libarchive; here it fails the unpack.
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
      return error(disk_reason(out, "a file can't be written"));
    }
  }
}

ExtractResult unpack(const fs::path& destination, const std::function<int(archive*)>& open) {
  ArchiveReader reader;
  if (reader.a == nullptr || archive_read_support_filter_zstd(reader.a) != ARCHIVE_OK ||
      archive_read_support_format_tar(reader.a) != ARCHIVE_OK) {
    return {ExtractResult::Kind::cannot_set_up, {}};
  }
  if (open(reader.a) != ARCHIVE_OK) return failed(reason_of(reader.a, "the archive can't be opened"));
  if (archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_ZSTD) return failed("the archive isn't zstd-compressed");

  std::error_code ec;
  const std::string root = fs::canonical(destination, ec).native();
  if (ec) return failed(system_text(ec.value()));
  DiskWriter writer;
  if (writer.a == nullptr || archive_write_disk_set_options(writer.a, kWriteFlags) != ARCHIVE_OK) {
    return {ExtractResult::Kind::cannot_set_up, {}};
  }

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return failed(reason_of(reader.a, "the archive can't be read"));
    const Placement placed = place_entry(entry, root);
    if (placed.what == Placement::What::fail) return failed(placed.reason);
    if (placed.what == Placement::What::skip) {
      if (archive_read_data_skip(reader.a) < ARCHIVE_WARN) {
        return failed(reason_of(reader.a, "the archive can't be read"));
      }
      continue;
    }
    // Writing is held to the letter: a mode or time libarchive could not apply is a failure
    // too, not a warning.
    if (archive_write_header(writer.a, entry) != ARCHIVE_OK) {
      return failed(disk_reason(writer.a, "a file can't be written"));
    }
    if (Status copied = copy_data(reader.a, writer.a); !copied) return failed(copied.error());
    if (archive_write_finish_entry(writer.a) != ARCHIVE_OK) {
      return failed(disk_reason(writer.a, "a file can't be written"));
    }
  }
  // The folders' modes and times, held back until now, are applied here.
  if (archive_write_close(writer.a) != ARCHIVE_OK) return failed(disk_reason(writer.a, "a folder can't be finished"));
  return {};
}

}  // namespace

ExtractResult extract_tar_zst(const fs::path& destination, int fd) {
  return unpack(destination, [fd](archive* a) { return archive_read_open_fd(a, fd, ZSTD_DStreamInSize()); });
}

ExtractResult extract_tar_zst(const fs::path& destination, std::string_view bytes) {
  return unpack(destination, [bytes](archive* a) {
    return archive_read_open_memory(a, bytes.data(), bytes.size());
  });
}

}  // namespace keslo
