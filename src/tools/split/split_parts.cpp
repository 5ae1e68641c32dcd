/*
 * Turns the worker's numbered part files into named ones. The part list is read from the done
 * line, each part gets a name that is unique within the job, and whole sets of candidate paths are
 * tried until one is free or the conflict policy settles the matter. commit_split_parts drives
 * this and renames files only after its other checks have passed, so a skip or a moved folder
 * leaves the worker's files untouched.
 */
#include "tools/split/split_parts.h"

#include <cstdio>
#include <set>

#include "model/strict_json.h"
#include "model/unicode.h"
#include "tools/split/sanitize_file_name.h"
#include "tools/split/split_tool.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxAttempt = 9999;

// One element of the part list: an object (a key given twice refuses it) or up to three values.
std::optional<Part> read_part(const strict::Value& item) {
  Part part;
  Status read = strict::read_record(item, "a part", {"start", "end", "title"}, {false, false, false}, 0,
                                    [&](std::size_t field, const strict::Value& value) -> Status {
                                      if (field == 2) {
                                        auto title = strict::read_string(value);
                                        if (!title) return Error{title.error()};
                                        part.title = std::move(*title);
                                        return {};
                                      }
                                      // The limit makes the cast below lossless: 4294967295 is
                                      // accepted and 4294967296 refuses the part.
                                      auto page = strict::read_unsigned(value, 0xFFFF'FFFFu, "u32");
                                      if (!page) return Error{page.error()};
                                      (field == 0 ? part.start : part.end) = static_cast<std::uint32_t>(*page);
                                      return {};
                                    });
  if (!read) return std::nullopt;
  return part;
}

// The last member of that name, as the job's extras keep it.
const strict::Value* last_member(const strict::Value& object, std::string_view key) {
  const strict::Value* found = nullptr;
  if (object.kind != strict::Value::Kind::object) return nullptr;
  for (const auto& [name, value] : object.members) {
    if (name == key) found = &value;
  }
  return found;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains its own
  // placeholder cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool reserved_holds(const ReservedPaths& reserved, const fs::path& p) {
  if (reserved.contains(p)) return true;
  // A miss in the set does not settle it: the entries are still compared one by one with
  // same_path.
  for (const auto& r : reserved) {
    if (same_path(r, p)) return true;
  }
  return false;
}

}  // namespace

std::vector<Part> read_part_list(std::string_view done_line) {
  auto line = strict::parse(done_line);
  if (!line) return {};
  const strict::Value* extras = last_member(*line, "extra");
  const strict::Value* list = extras ? last_member(*extras, "parts") : nullptr;
  if (!list || list->kind != strict::Value::Kind::array) return {};
  std::vector<Part> parts;
  parts.reserve(list->items.size());
  for (const auto& item : list->items) {
    auto part = read_part(item);
    // Parts match the worker's files by position, so dropping a single bad element would give the
    // later files the wrong names. The whole list is refused instead, and commit_split_parts then
    // reports that there is nothing to write.
    if (!part) return {};
    parts.push_back(std::move(*part));
  }
  return parts;
}

std::string worker_part_file_name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04zu.part", i);
  return buf;
}

std::vector<std::string> part_file_names(const std::vector<Part>& parts, const std::string& template_text,
                                         const std::string& stem) {
  // Numbers are padded to the digits of the part count, but to at least two: 9 parts give 01, 150
  // parts give 001.
  const std::size_t width = std::max<std::size_t>(2, std::to_string(parts.size()).size());
  std::vector<std::string> names;
  std::set<std::string> taken;
  names.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    std::string title(trim_unicode(part.title));
    if (title.empty()) title = stem;
    std::string number = std::to_string(i + 1);
    if (number.size() < width) number.insert(0, width - number.size(), '0');

    std::string text = template_text;
    // The order of the replacements decides what gets expanded. A stem "a{n}" goes in first, so
    // its {n} still becomes 01; the title goes in last and keeps any braces it has.
    replace_all(text, "{name}", stem);
    replace_all(text, "{n}", number);
    replace_all(text, "{start}", std::to_string(part.start));
    replace_all(text, "{end}", std::to_string(part.end));
    replace_all(text, "{title}", title);
    // Cleaned before the extension is added, so the length cap cannot cut off ".pdf".
    const std::string clean = sanitize_file_name(text);
    std::string name = clean + ".pdf";
    // Titles "a", "a (2)" and "a" end as a.pdf, a (2).pdf and a (3).pdf: the third tries 2, finds
    // it taken and moves on.
    for (unsigned k = 2; taken.contains(name); ++k) name = numbered_name(clean, k, "pdf");
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

fs::path numbered_path(const fs::path& path, unsigned a) {
  const std::string name = path.filename().native();
  const FileNameParts parts = split_file_name(name);
  return path.parent_path() / numbered_name(parts.stem, a, parts.extension);
}

// A subfolder takes the number itself and its files keep their names, as in report
// (1)/report_01.pdf. Without a subfolder the number goes into each file name. Attempt 0 leaves the
// names as wanted.
SplitCandidates split_candidate_paths(const PartNaming& naming, unsigned attempt) {
  SplitCandidates c;
  if (naming.subfolder) {
    fs::path folder = naming.output_folder / *naming.subfolder;
    if (attempt > 0) folder = numbered_path(folder, attempt);
    for (const auto& name : naming.file_names) c.paths.push_back(folder / name);
    c.subfolder = std::move(folder);
  } else {
    for (const auto& name : naming.file_names) {
      fs::path p = naming.output_folder / name;
      c.paths.push_back(attempt > 0 ? numbered_path(p, attempt) : p);
    }
  }
  return c;
}

bool split_candidates_taken(const ReservedPaths& reserved, const Job& job, const SplitCandidates& c) {
  for (const auto& p : c.paths) {
    // The input test goes by file identity, so an output folder that reaches the input's
    // folder through a link still never hands out the input's own name.
    if (reserved_holds(reserved, p) || entry_readable(p) || is_same_file(p, job.input)) return true;
  }
  // A subfolder that merely exists does not count as taken; only a reserved one does.
  return c.subfolder && reserved_holds(reserved, *c.subfolder);
}

PlanResult commit_split_parts(const Job& job, const OutputPlan& plan, const std::vector<Part>& parts,
                              const ToolSettings& settings, const ReservedPaths& reserved) {
  if (!plan.partial_dir) return error("no partial folder");
  const std::string stem = split_stem(job);
  auto folder = split_output_dir(job, settings.output);
  if (!folder) return Error{folder.error()};
  const SplitSettings& split = settings.get<SplitSettings>();

  PartNaming naming;
  naming.output_folder = *folder;
  if (split.folderPerFile) naming.subfolder = sanitize_file_name(stem);
  naming.file_names = part_file_names(parts, split.template_, stem);
  // The front() calls further down rely on there being at least one part.
  if (parts.empty()) return error("Nothing to write");

  // Which attempt: 0 is the wanted naming, 1..9999 put one number on all parts.
  const SplitCandidates wanted = split_candidate_paths(naming, 0);
  std::optional<SplitCandidates> chosen;
  bool numbered = false;
  if (!split_candidates_taken(reserved, job, wanted)) {
    chosen = wanted;
  } else {
    // Two clashes override the policy: a reserved path and the job's own input. Overwrite and skip
    // apply only to other existing files.
    bool must_number = false;
    for (const auto& p : wanted.paths) {
      if (reserved_holds(reserved, p) || is_same_file(p, job.input)) must_number = true;
    }
    const bool r = wanted.subfolder && reserved_holds(reserved, *wanted.subfolder);
    const ConflictPolicy policy = settings.output.conflict;
    if (must_number || policy == ConflictPolicy::rename || r) {
      numbered = true;
    } else if (policy == ConflictPolicy::overwrite) {
      chosen = wanted;
    } else {  // skip
      for (const auto& p : wanted.paths) {
        if (entry_readable(p)) return OutputSkip{p};
      }
      // Reached only if the file that made the set count as taken has gone or changed since that
      // check.
      return OutputSkip{wanted.paths.front()};
    }
  }
  if (numbered) {
    // One number serves the whole set, so a clash on part 2 alone moves all the parts on to the
    // next number together.
    for (unsigned a = 1; a <= kMaxAttempt && !chosen; ++a) {
      SplitCandidates c = split_candidate_paths(naming, a);
      if (!split_candidates_taken(reserved, job, c)) chosen = std::move(c);
    }
    if (!chosen) return error("Could not find free output names");
  }

  // Worked out afresh from the current settings, to be compared below with the folder the worker
  // was given.
  const fs::path partial_dir = split_partial_dir(job, *folder);
  OutputPlan next;
  next.job_id = job.id;
  for (const auto& p : chosen->paths) next.outputs.push_back({p, partial_dir / p.filename(), false});
  next.output = chosen->subfolder ? *chosen->subfolder : chosen->paths.front();
  next.partial_dir = partial_dir;
  // Set only when the subfolder is not there yet; an existing one leaves output_dir empty.
  if (chosen->subfolder && !entry_readable(*chosen->subfolder)) next.output_dir = chosen->subfolder;

  // If the output folder setting changed while the worker ran, its files lie elsewhere. This has
  // to come before the first rename.
  if (!same_path(partial_dir, *plan.partial_dir)) return error("partial folder moved");

  for (std::size_t i = 0; i < next.outputs.size(); ++i) {
    std::error_code ec;
    // The worker counts from 1, the vector from 0. New names end in .pdf and the worker's in
    // .part, so a rename cannot replace a part still waiting for its turn.
    fs::rename(partial_dir / worker_part_file_name(i + 1), next.outputs[i].partial, ec);
    if (ec) return error("part " + std::to_string(i + 1) + " is missing: " + ec.message());
  }
  return next;
}

}  // namespace keslo
