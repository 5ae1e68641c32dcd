/*
 * Sorts accepted files into the groups that each become one merged document. Files go into a
 * single group or one per folder, then each group's files are put in order, and last the groups
 * themselves. In single mode the result can extend a group that is already queued.
 */
#include "tools/merge/merge_groups.h"

#include <algorithm>
#include <map>

#include "natord/natord.h"
#include "runtime/worker_runtime.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

std::string group_name(const std::optional<fs::path>& folder) {
  if (!folder) return "Merged";
  fs::path name = folder->filename();
  // A path such as "/" has no last component to use as a name.
  if (name.empty() || name == "." || name == "..") return "Merged";
  return path_text(name);
}

FileGroup new_group(std::optional<fs::path> folder, fs::path base) {
  FileGroup g;
  // The name is taken before the folder is moved away.
  g.name = group_name(folder);
  g.folder = std::move(folder);
  g.base = std::move(base);
  return g;
}

void add_file(FileGroup& g, const AcceptedFile& f) {
  g.files.push_back(f.path);
  g.size += f.size;
}

std::vector<FileGroup> per_folder_groups(const std::vector<AcceptedFile>& files, bool leaf_folders) {
  std::vector<FileGroup> groups;
  // Holds indexes because groups may reallocate as it grows.
  std::map<fs::path, std::size_t> by_folder;  // key -> index in groups
  std::optional<std::size_t> loose;
  for (const AcceptedFile& f : files) {
    std::size_t index;
    if (!f.root) {
      if (!loose) {
        loose = groups.size();
        groups.push_back(new_group(std::nullopt, f.base));
      }
      index = *loose;
    } else {
      // For /in/a/x.pdf with root /in the key is /in, or /in/a with leaf folders.
      fs::path key = *f.root;
      if (leaf_folders) {
        fs::path parent = f.path.parent_path();
        if (!parent.empty()) key = parent;
      }
      auto it = by_folder.find(key);
      if (it == by_folder.end()) {
        it = by_folder.emplace(key, groups.size()).first;
        groups.push_back(new_group(key, f.base));
      }
      index = it->second;
    }
    add_file(groups[index], f);
  }
  return groups;
}

}  // namespace

std::vector<FileGroup> merge_groups(const std::vector<AcceptedFile>& files, const MergeSettings& settings,
                                    const Job* last_queued_group) {
  // The front() calls below need at least one file.
  if (files.empty()) return {};
  std::vector<FileGroup> groups;
  if (settings.grouping == MergeGrouping::single) {
    groups.push_back(new_group(std::nullopt, files.front().base));
    for (const AcceptedFile& f : files) add_file(groups.front(), f);
  } else {
    groups = per_folder_groups(files, settings.leafFolders);
  }
  for (FileGroup& g : groups) {
    if (settings.order == MergeOrder::name) {
      sort_natural(g.files, g.folder);
    } else {
      sort_by_mtime(g.files, g.folder);
    }
  }
  std::stable_sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) {
    // Groups without a folder go last. Two of them compare as equal, which keeps the ordering
    // strict as the sort requires.
    if (!a.folder || !b.folder) return a.folder.has_value() && !b.folder.has_value();
    return natord_compare_paths(*a.folder, *b.folder) < 0;
  });
  if (settings.grouping == MergeGrouping::single && last_queued_group != nullptr)
    groups.front().extends = last_queued_group->id;
  return groups;
}

}  // namespace keslo
