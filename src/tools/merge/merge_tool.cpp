/*
 * Edits merge groups in the engine's job list, and turns a group into an output plan, a worker
 * request and an outcome. The group operations resolve ids through find_group, which refuses
 * active groups; reorder and move then build complete new file lists and hand them to
 * set_group_inputs. Planning settles the final and the partial path; the request is built from
 * that plan, so it has to come second. Paths are compared with same_path, so two spellings of one
 * path count as one file.
 */
#include "tools/merge/merge_tool.h"

#include "model/json_util.h"
#include "tools/split/sanitize_file_name.h"
#include "tools/tool_support.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

bool contains_path(const std::vector<fs::path>& list, const fs::path& p) {
  for (const auto& q : list) {
    if (same_path(p, q)) return true;
  }
  return false;
}

// The extension of the file name; "pdf" when it has none.
std::string output_extension(const fs::path& path) {
  return std::string(split_file_name(path.filename().native()).extension.value_or("pdf"));
}

}  // namespace

std::vector<fs::path> filter_paths_in(const std::vector<fs::path>& files, const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& f : files) {
    if (contains_path(paths, f)) out.push_back(f);
  }
  return out;
}

std::vector<fs::path> filter_paths_not_in(const std::vector<fs::path>& files, const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& f : files) {
    if (!contains_path(paths, f)) out.push_back(f);
  }
  return out;
}

// The pointer refers to the job inside inner.jobs, not to a copy, so callers edit the group in
// place. A group that is done passes the check and can still be changed.
Result<Job*> find_group(EngineInner& inner, std::uint64_t id) {
  Job* job = inner.jobs.find(id);
  if (job == nullptr) return error("No such group");
  if (is_active(job->status)) return error("Can't change a group while it is being merged");
  return job;
}

Status merge_reorder(EngineInner& inner, std::uint64_t group, const std::vector<fs::path>& paths) {
  auto found = find_group(inner, group);
  if (!found) return Error{found.error()};
  const std::vector<fs::path>& files = (*found)->inputs;
  // Built apart from the group's own list, so a path that isn't in the group ends the call with
  // the group untouched. Files not listed in `paths` drop out of the group.
  std::vector<fs::path> order;
  for (const auto& p : paths) {
    const fs::path* own = nullptr;
    for (const auto& f : files) {
      if (same_path(p, f)) {
        own = &f;
        break;
      }
    }
    if (own == nullptr) return error(p.native() + " isn't in this group");
    // The group's own spelling of the path is kept.
    if (!contains_path(order, *own)) order.push_back(*own);
  }
  set_group_inputs(inner, group, std::move(order));
  return {};
}

Status merge_move(EngineInner& inner, std::uint64_t source, std::optional<std::uint64_t> target,
                  const std::vector<fs::path>& paths) {
  auto from = find_group(inner, source);
  if (!from) return Error{from.error()};
  // Keeps the order of the source group, not of `paths`: from [x, y], moving {y, x} gives [x, y].
  // Unlike in merge_reorder, paths that aren't in the group are ignored.
  std::vector<fs::path> moving = filter_paths_in((*from)->inputs, paths);
  std::vector<fs::path> staying = filter_paths_not_in((*from)->inputs, paths);
  if (moving.empty()) return {};
  // Moving files from a group into itself changes nothing (taken literally it would drop them).
  if (target == source) return {};

  if (target) {
    // The target is resolved before either group is changed, so a refused target leaves both as
    // they were.
    auto to = find_group(inner, *target);
    if (!to) return Error{to.error()};
    std::vector<fs::path> list = (*to)->inputs;
    for (auto& p : moving) {
      // A file the target already has is not added again, yet it still leaves the source: moving x
      // from [x, y] to [a, x] gives [y] and [a, x].
      if (!contains_path(list, p)) list.push_back(std::move(p));
    }
    set_group_inputs(inner, *target, std::move(list));
  } else {
    Job group;
    group.id = inner.next_id++;
    group.name = "Merged";
    // The source's base is kept so that folder mode mirrors the same subfolders. groupDir and
    // target stay unset, so the name is derived from "Merged" and the first file's folder.
    group.baseDir = (*from)->baseDir;
    group.status = JobStatus::queued;
    const std::uint64_t id = group.id;
    inner.jobs.push_back(std::move(group));
    // set_group_inputs takes an id, so the new group has to be in the list before it gets its
    // files.
    set_group_inputs(inner, id, std::move(moving));
  }
  // When the whole group was moved, `staying` is empty, and setting an empty list removes the
  // source group.
  set_group_inputs(inner, source, std::move(staying));
  return {};
}

Status merge_set_output(EngineInner& inner, std::uint64_t group, std::optional<fs::path> target) {
  auto found = find_group(inner, group);
  if (!found) return Error{found.error()};
  (*found)->target = std::move(target);
  // Marked by hand, because this change doesn't go through set_group_inputs.
  inner.mark_dirty(group);
  inner.queue_dirty = true;
  return {};
}

PlanResult plan_merge_output(const Job& group, const OutputSettings& output, const ReservedPaths& reserved) {
  if (group.inputs.empty()) return error("No files in this group");
  for (const auto& f : group.inputs) {
    if (!is_regular_file_followed(f)) return error("Missing source: " + f.filename().native());
  }

  fs::path wanted;
  if (group.target) {
    // A chosen target wins over output mode and output folder, and no extension is added to it.
    wanted = *group.target;
  } else {
    const std::string file_name = sanitize_file_name(group.name.value_or("Merged")) + ".pdf";
    fs::path folder;
    if (group.groupDir && group.groupDir->has_parent_path()) {
      // The parent puts the output beside the group's folder, not in it: /x/Invoices gives
      // /x/Invoices.pdf.
      folder = group.groupDir->parent_path();
    } else {
      folder = group.input.parent_path();
    }
    if (output.outputMode == OutputMode::folder) {
      if (!output.outputDir) return error("No output folder selected");
      wanted = *output.outputDir;
      if (!group.baseDir.empty()) {
        const fs::path rel = folder.lexically_normal().lexically_relative(group.baseDir.lexically_normal());
        // With base /d, folder /d/a/b adds a/b below the output folder. The base itself gives "."
        // and a folder outside it starts with "..", so both write straight into the output folder.
        // The empty check has to come first, as an empty path has no first element to read.
        if (!rel.empty() && rel != "." && *rel.begin() != "..") wanted /= rel;
      }
      wanted /= file_name;
    } else {
      wanted = folder / file_name;
    }
  }

  // By path and by file identity: an output that reaches a source through a link or a second
  // name is refused as well.
  for (const auto& f : group.inputs) {
    if (same_path(wanted, f) || is_same_file(wanted, f))
      return error("The output would overwrite one of its sources");
  }

  // The conflict policy comes after the source check, so a wanted name that is a source is an
  // error even under `rename` or `skip`.
  const std::string ext = output_extension(wanted);
  FreeOutputName free = find_free_output_name(group.input, wanted, output.conflict, ext, reserved);
  if (auto* skip = std::get_if<OutputSkip>(&free)) return *skip;
  if (auto* err = std::get_if<Error>(&free)) return *err;
  const fs::path final_path = std::get<fs::path>(free);

  OutputPlan plan;
  plan.job_id = group.id;
  plan.output = final_path;
  plan.outputs.push_back({final_path, partial_output_path(final_path, group.id, ext), false});
  return plan;
}

Result<nlohmann::json> merge_request(const Job& group, const OutputPlan& plan, const MergeSettings& s) {
  if (plan.outputs.empty()) return error("no output planned");
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& f : group.inputs) {
    auto text = request_path_text(f);
    if (!text) return Error{text.error()};
    inputs.push_back(*text);
  }
  // The worker is given the partial path, not the final one; the title below uses the final name.
  auto output = request_path_text(plan.outputs.front().partial);
  if (!output) return Error{output.error()};
  nlohmann::json options = nlohmann::json::object();
  options["blankAfterOdd"] = s.blankAfterOdd;
  options["bookmarks"] = s.bookmarks;
  options["keepOutlines"] = s.keepOutlines;
  if (s.title == MergeTitle::first_file) {
    // The key is sent with null rather than left out, so the options have the same four keys for
    // either title setting.
    options["title"] = nullptr;
  } else {
    auto title = request_path_text(file_stem(plan.outputs.front().path));
    if (!title) return Error{title.error()};
    options["title"] = *title;
  }
  nlohmann::json request = nlohmann::json::object();
  request["inputs"] = std::move(inputs);
  request["options"] = std::move(options);
  request["output"] = *output;
  request["tool"] = std::string(kMergeToolId);
  return request;
}

std::pair<double, double> merge_band(std::string_view stage) {
  if (stage == "Merging") return {0.0, 0.85};
  return {0.85, 0.99};
}

JobOutcome merge_outcome(const WorkerExit& exit) {
  if (exit.ended_with(WorkerCode::ok)) {
    // Without extras the pointer is null and both counts fall back to 0. A count that isn't an
    // unsigned integer, such as 3.0, is shown as 0 too.
    const nlohmann::json* extras = exit.extra ? &*exit.extra : nullptr;
    std::string message = std::to_string(json_unsigned_member(extras, "fileCount").value_or(0)) + " files, " +
                          std::to_string(json_unsigned_member(extras, "pageCount").value_or(0)) + " pages";
    if (auto renamed = json_unsigned_member(extras, "fieldsRenamed"); renamed && *renamed > 0)
      message += std::string(kMessagePartSeparator) + std::to_string(*renamed) + " form fields renamed";
    return JobOutcome::done(std::move(message), exit.extra);
  }
  if (exit.ended_with(WorkerCode::invalid_input))
    return JobOutcome::failed(worker_message_or(exit, "A file is invalid"), JobErrorKind::invalid_input, false);
  if (exit.ended_with(WorkerCode::encrypted))
    return JobOutcome::failed(worker_message_or(exit, "A file is encrypted"), JobErrorKind::encrypted, false);
  return map_worker_exit(exit, "Digitally signed");
}

}  // namespace keslo
