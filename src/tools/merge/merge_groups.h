#pragma once
// How the merge tool gathers added files into groups, each group one job, by its settings.

#include <vector>

#include "engine/add_paths.h"
#include "model/job.h"
#include "model/tool_records.h"

namespace keslo {

// The groups for `files` (accepted, in collection order), in queue order, each group's files in
// merge order:
// - grouping `single`: one group of all files; it extends `last_queued_group` when there is one,
//   else it is a new group named "Merged", without folder, with the first file's base;
// - grouping `per_folder`: a group per folder a file was found in (with `leafFolders`, the
//   file's own folder), named after the folder, and one group "Merged" for files given
//   directly; groups with a folder in natural order of their folders, that one last.
// Files ordered by name (natural order below the group's folder) or by modification time, which
// this reads. No files: no groups.
std::vector<FileGroup> merge_groups(const std::vector<AcceptedFile>& files, const MergeSettings& settings,
                                    const Job* last_queued_group);

}  // namespace keslo
