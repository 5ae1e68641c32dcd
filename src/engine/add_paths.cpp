#include "engine/add_paths.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/engine.h"
#include "model/unicode.h"
#include "output/partial_name.h"
#include "tool/pdf_sniff.h"

namespace keslo {

namespace {

namespace fs = std::filesystem;

// Trailing separators and "." components dropped, so that "/a/b/" and "/a/b/." name the
// folder b (a given "/" stays "/").
fs::path trim_trailing(const fs::path& path) {
  std::string text = path.native();
  for (;;) {
    if (text.size() > 1 && text.back() == '/') {
      text.pop_back();
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      break;
    }
  }
  return fs::path(text);
}

// The last component as text; the whole path when it is not a plain name.
std::string last_component_text(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return path.native();
  return name.native();
}

// `name` appended to the folder's text as the path join does, without building paths.
std::string joined(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// The walk checks each folder once (the given folder's path for partial components, each
// subfolder's name as it is entered), so a file found in it needs only its own name checked.
class Walker {
 public:
  Walker(std::vector<Candidate>& out, std::size_t origin) : out_(out), origin_(origin) {}

  void walk(const std::string& dir, const struct stat& st) {
    if (std::find(ancestors_.begin(), ancestors_.end(), DirId{st.st_dev, st.st_ino}) != ancestors_.end()) {
      return;  // a link cycle
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    ancestors_.push_back({st.st_dev, st.st_ino});
    // One resolution per folder: a plain file in it is then canonical by joining its name.
    std::optional<std::string> canonical_dir;
    bool canonical_dir_ok = false;
    if (char* resolved = ::realpath(dir.c_str(), nullptr)) {
      canonical_dir = resolved;
      ::free(resolved);
      canonical_dir_ok = is_valid_utf8(*canonical_dir);
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name.front() == '.') continue;  // hidden, with everything inside
      // Only folders and PDF names go further: nothing else needs its path.
      const bool maybe_dir = e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
      const bool pdf_name = has_pdf_extension(name) && !is_partial_name(name);
      if (!maybe_dir && !(e->d_type == DT_REG && pdf_name)) continue;
      std::string child = joined(dir, name);
      bool is_dir = false, is_reg = false;
      struct stat cst;
      if (e->d_type == DT_REG) {
        is_reg = true;
      } else {
        if (::stat(child.c_str(), &cst) != 0) continue;
        is_dir = S_ISDIR(cst.st_mode);
        is_reg = S_ISREG(cst.st_mode);
      }
      if (is_dir) {
        // Nothing in a partial folder is taken, so it need not be read.
        if (is_partial_name(name)) continue;
        walk(child, cst);
      } else if (is_reg && pdf_name) {
        Candidate c{std::move(child), origin_, std::nullopt, false};
        if (e->d_type == DT_REG && canonical_dir) {
          c.canonical = joined(*canonical_dir, name);
          c.canonical_text_ok = canonical_dir_ok && is_valid_utf8(name);
        }
        out_.push_back(std::move(c));
      }
    }
    ::closedir(d);
    ancestors_.pop_back();
  }

 private:
  std::vector<Candidate>& out_;
  std::size_t origin_;
  std::vector<DirId> ancestors_;
};

}  // namespace

fs::path canonical_or_given(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  fs::path result(resolved);
  ::free(resolved);
  return result;
}

Collected collect_candidates(const std::vector<fs::path>& paths) {
  Collected collected;
  // Given files share their folders: one origin per folder.
  std::unordered_map<std::string, std::size_t> file_origins;
  for (const fs::path& given : paths) {
    struct stat st;
    if (::stat(given.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      fs::path folder = trim_trailing(given);
      if (last_component_text(folder).starts_with(".")) continue;
      if (in_partial_folder(folder)) continue;  // nothing in it would be taken
      fs::path parent = folder.parent_path();
      fs::path base = parent.empty() || parent == folder ? folder : parent;
      collected.origins.push_back({std::move(base), folder});
      Walker(collected.candidates, collected.origins.size() - 1).walk(folder.native(), st);
      continue;
    }
    if (::stat(given.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_pdf_candidate(given)) {
      collected.ignored += 1;
      continue;
    }
    fs::path parent = given.parent_path();
    auto [it, added] = file_origins.try_emplace(parent.native(), collected.origins.size());
    if (added) collected.origins.push_back({std::move(parent), std::nullopt});
    collected.candidates.push_back({given.native(), it->second, std::nullopt, false});
  }
  return collected;
}

std::vector<AcceptedFile> add_paths_filter(Collected&& collected, std::uint64_t& ignored) {
  struct Resolved {
    fs::path base;
    std::optional<fs::path> root;
    bool text_ok;
  };
  std::vector<Resolved> origins;
  origins.reserve(collected.origins.size());
  for (const Origin& o : collected.origins) {
    Resolved r{canonical_or_given(o.base), std::nullopt, false};
    if (o.root) r.root = canonical_or_given(*o.root);
    r.text_ok = is_valid_utf8(r.base.native()) && (!r.root || is_valid_utf8(r.root->native()));
    origins.push_back(std::move(r));
  }
  std::vector<AcceptedFile> accepted;
  accepted.reserve(collected.candidates.size());
  for (Candidate& c : collected.candidates) {
    const Resolved& origin = origins[c.origin];
    AcceptedFile file;
    bool text_ok = origin.text_ok;
    if (c.canonical) {
      file.path = std::move(*c.canonical);
      text_ok = text_ok && c.canonical_text_ok;
    } else {
      file.path = canonical_or_given(c.path);
      text_ok = text_ok && is_valid_utf8(file.path.native());
    }
    if (!text_ok || !looks_like_pdf(file.path, &file.size)) {
      ignored += 1;
      continue;
    }
    file.base = origin.base;
    file.root = origin.root;
    accepted.push_back(std::move(file));
  }
  return accepted;
}

namespace {

Job new_job(std::uint64_t id) {
  Job job;
  job.id = id;
  job.status = JobStatus::queued;
  return job;
}

// One job per file; a file the tool holds already, whatever its job's status, is a duplicate.
void add_file_jobs(EngineInner& inner, std::vector<AcceptedFile>& files, AddResult& result) {
  std::unordered_set<std::string> known;
  known.reserve(inner.jobs.size() + files.size());
  for (const Job& job : inner.jobs) known.insert(job.input.native());
  for (AcceptedFile& file : files) {
    if (!known.insert(file.path.native()).second) {
      result.duplicates += 1;
      continue;
    }
    Job job = new_job(inner.next_id++);
    job.input = std::move(file.path);
    job.baseDir = std::move(file.base);
    job.sizeBytes = file.size;
    inner.mark_dirty(job.id);
    inner.jobs.push_back(std::move(job));
    result.added += 1;
  }
}

// Each group extends its queued job by the files it lacks, or becomes a new job unless a job
// holds exactly its files already. Sizes are known, so no file is read except by
// set_group_inputs.
void add_group_jobs(EngineInner& inner, std::vector<FileGroup>& groups, AddResult& result) {
  for (FileGroup& g : groups) {
    if (g.extends) {
      const Job* extended_job = inner.jobs.find(*g.extends);
      if (extended_job == nullptr) continue;
      std::vector<fs::path> extended = extended_job->inputs;
      for (auto& f : g.files) {
        if (std::find(extended.begin(), extended.end(), f) != extended.end()) {
          result.duplicates += 1;
        } else {
          extended.push_back(f);
          result.added += 1;
        }
      }
      set_group_inputs(inner, *g.extends, std::move(extended));
      continue;
    }
    bool known = std::any_of(inner.jobs.begin(), inner.jobs.end(),
                             [&](const Job& job) { return job.inputs == g.files; });
    if (known) {
      result.duplicates += g.files.size();
      continue;
    }
    Job job = new_job(inner.next_id++);
    job.input = g.files.front();
    job.inputs = std::move(g.files);
    job.name = std::move(g.name);
    job.groupDir = std::move(g.folder);
    job.baseDir = std::move(g.base);
    job.sizeBytes = g.size;
    result.added += job.inputs.size();
    inner.mark_dirty(job.id);
    inner.jobs.push_back(std::move(job));
  }
}

const Job* last_queued_group(const JobList& jobs) {
  const Job* last = nullptr;
  for (const Job& job : jobs) {
    if (job.status == JobStatus::queued && !job.inputs.empty()) last = &job;
  }
  return last;
}

}  // namespace

AddResult Engine::add_paths(const std::vector<fs::path>& paths) {
  AddResult result;
  Collected collected = collect_candidates(paths);
  result.ignored = collected.ignored;
  std::vector<AcceptedFile> files = add_paths_filter(std::move(collected), result.ignored);
  {
    std::lock_guard lock(mutex);
    auto groups = hooks_->group_files(files, inner.settings, last_queued_group(inner.jobs));
    if (groups) {
      add_group_jobs(inner, *groups, result);
    } else {
      add_file_jobs(inner, files, result);
    }
    if (result.added > 0) inner.queue_dirty = true;
  }
  wake();
  return result;
}

}  // namespace keslo
