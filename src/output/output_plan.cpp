/*
 * Decides where a job's output will go and under which temporary name it is written first; it
 * looks at existing files but creates and changes none. plan_outputs turns the settings into a
 * wanted path, has the conflict policy applied to it, and adds a partial path for the output and
 * for an optional text sidecar. The result is a plan, a skip naming the file in the way, or an
 * error. Names in the reserved set count as taken even when no such file exists yet.
 */
#include "output/output_plan.h"

#include <sys/stat.h>

#include "output/partial_name.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxNumberedName = 9999;
constexpr std::string_view kSidecarExtension = "txt";

// The input's path below `base`, or its file name alone when it does not lie under it.
fs::path path_below(const fs::path& input, const fs::path& base) {
  if (!base.empty()) {
    // This works on the path text alone and resolves no symbolic links. With base "/in",
    // "/in/a/x.pdf" gives "a/x.pdf", while "/other/x.pdf" gives "../other/x.pdf" and falls back to
    // the bare file name, so the result cannot climb out of the output folder.
    fs::path rel = input.lexically_normal().lexically_relative(base.lexically_normal());
    if (!rel.empty() && rel != "." && *rel.begin() != "..") return rel;
  }
  return input.filename();
}

fs::path with_suffix(const fs::path& input, const std::string& suffix, std::string_view ext) {
  return input.parent_path() / (file_stem(input) + suffix + "." + std::string(ext));
}

}  // namespace

OutputSpec output_spec(ToolId tool) {
  const ToolOutputRule rule = output_rule(tool);
  const std::string_view ext = tool == ToolId::extract ? "txt" : "pdf";
  return OutputSpec{rule.default_suffix, ext, rule.may_replace};
}

// The extension comes without its dot: "a", 3 and "pdf" give "a (3).pdf", and no extension gives
// "a (3)".
std::string numbered_name(std::string_view stem, unsigned n, std::optional<std::string_view> extension) {
  std::string name(stem);
  name += " (" + std::to_string(n) + ")";
  if (extension) {
    name += '.';
    name += *extension;
  }
  return name;
}

bool is_same_file(const fs::path& path, const fs::path& input) {
  if (same_path(path, input)) return true;
  // Device and inode catch a second name for the same file, such as a hard link or a symbolic
  // link. If either path cannot be read, only the comparison above counts.
  struct stat a {}, b {};
  return ::stat(path.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The partial shares the final file's folder, so the commit's rename stays within one directory.
// The job id keeps jobs aiming at the same name apart.
fs::path partial_output_path(const fs::path& final_path, std::uint64_t job_id, std::string_view extension) {
  return final_path.parent_path() /
         partial_name("." + file_stem(final_path) + "." + std::to_string(job_id), extension);
}

FreeOutputName find_free_output_name(const fs::path& input, const fs::path& wanted, ConflictPolicy policy,
                                     std::string_view extension, const ReservedPaths& reserved,
                                     std::optional<std::string_view> companion) {
  auto is_free = [&](const fs::path& p) {
    return !reserved.contains(p) && !entry_readable(p) && !is_same_file(p, input);
  };
  // Overwrite replaces the companion along with the output; the other policies keep it.
  const bool pair = companion && policy != ConflictPolicy::overwrite;
  // Dereferences companion, so it may be called only after pair has been tested. The path is taken
  // by value because replace_extension changes it in place.
  auto companion_of = [&](fs::path p) { return p.replace_extension(*companion); };
  // Output and sidecar must be free together, so that they share one number: if "a.pdf" and "a
  // (1).txt" exist, the answer is "a (2).pdf".
  auto pair_free = [&](const fs::path& p) { return is_free(p) && (!pair || is_free(companion_of(p))); };
  if (pair_free(wanted)) return wanted;

  const bool is_reserved = reserved.contains(wanted);
  switch (policy) {
    case ConflictPolicy::skip:
      if (!is_reserved && !is_free(wanted)) return OutputSkip{wanted};
      // The output's own name is free: its companion is the file that exists.
      if (pair && !is_reserved && !reserved.contains(companion_of(wanted))) return OutputSkip{companion_of(wanted)};
      // A clash with a merely reserved path does not skip the job; it goes on to a numbered name.
      break;
    case ConflictPolicy::overwrite:
      // An existing file is accepted as the target, but a reserved name or the input itself is
      // not: those get a number even under overwrite.
      if (!is_reserved && !is_same_file(wanted, input)) return wanted;
      break;
    case ConflictPolicy::rename:
      break;
  }
  const std::string stem = file_stem(wanted);
  for (unsigned n = 1; n <= kMaxNumberedName; ++n) {
    fs::path candidate = wanted.parent_path() / numbered_name(stem, n, extension);
    if (pair_free(candidate)) return candidate;
  }
  return error("Could not find a free output name");
}

PlanResult plan_outputs(const Job& job, const OutputSettings& settings, const OutputSpec& spec,
                        bool sidecar_wanted, const ReservedPaths& reserved) {
  const fs::path& input = job.input;
  OutputPlan plan;
  fs::path final_path;

  // A tool that may not replace its input never does, whatever the settings say.
  OutputMode mode = settings.outputMode;
  if (mode == OutputMode::replace && !spec.may_replace) mode = OutputMode::suffix;

  const std::optional<std::string_view> companion =
      sidecar_wanted ? std::optional<std::string_view>(kSidecarExtension) : std::nullopt;
  if (mode == OutputMode::replace) {
    // The output cannot move to another name here, so a text file already at the sidecar's
    // place is kept by skipping the job, unless the user asked for overwriting.
    if (companion && settings.conflict != ConflictPolicy::overwrite) {
      fs::path sidecar = input;
      sidecar.replace_extension(*companion);
      if (entry_readable(sidecar)) return OutputSkip{sidecar};
    }
    // The search for a free name is bypassed, since the input's own name would count as taken. The
    // flag below makes commit_outputs move the original aside first.
    final_path = input;
    plan.replaces_input = true;
  } else {
    fs::path wanted;
    if (mode == OutputMode::suffix) {
      wanted = with_suffix(input, settings.suffix, spec.extension);
    } else {
      if (!settings.outputDir) return error("No output folder selected");
      // Subfolders below the base are kept: with base "/in" and output folder "/out",
      // "/in/a/x.pdf" is wanted at "/out/a/x.pdf".
      wanted = *settings.outputDir / path_below(input, job.baseDir);
      wanted.replace_extension(spec.extension);
      // Happens when the output folder is where the input already lies. A suffix then separates
      // the two: the user's, else the tool's, else a fixed one, so it is never empty.
      if (is_same_file(wanted, input)) {
        std::string suffix = !settings.suffix.empty()          ? settings.suffix
                             : !spec.default_suffix.empty() ? std::string(spec.default_suffix)
                                                            : std::string("_out");
        wanted = with_suffix(input, suffix, spec.extension);
      }
    }
    FreeOutputName free =
        find_free_output_name(input, wanted, settings.conflict, spec.extension, reserved, companion);
    // Skip and error must leave before the std::get below, which throws unless a path is held.
    if (auto* skip = std::get_if<OutputSkip>(&free)) return *skip;
    if (auto* err = std::get_if<Error>(&free)) return *err;
    final_path = std::get<fs::path>(free);
  }

  plan.job_id = job.id;
  plan.output = final_path;
  // The main output goes first and the sidecar second. The last field marks a sidecar, which the
  // commit may find missing without failing the job.
  plan.outputs.push_back({final_path, partial_output_path(final_path, job.id, spec.extension), false});
  if (companion) {
    // Derived from the chosen path, not the wanted one, so a number carries over: "a (2).pdf" is
    // paired with "a (2).txt".
    fs::path text = final_path;
    text.replace_extension(*companion);
    plan.outputs.push_back({text, partial_output_path(text, job.id, *companion), true});
  }
  return plan;
}

// Returns final paths in plan order, sidecars included, and leaves the partial names out.
std::vector<fs::path> copy_output_paths(const std::vector<PlannedOutput>& outputs) {
  std::vector<fs::path> paths;
  paths.reserve(outputs.size());
  for (const auto& o : outputs) paths.push_back(o.path);
  return paths;
}

}  // namespace keslo
