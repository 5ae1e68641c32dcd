#include "engine/add_paths.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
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

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

class Walker {
 public:
  Walker(std::vector<Candidate>& out, fs::path root, fs::path base)
      : out_(out), root_(std::move(root)), base_(std::move(base)) {}

  void walk(const fs::path& dir, const struct stat& st) {
    if (std::find(ancestors_.begin(), ancestors_.end(), DirId{st.st_dev, st.st_ino}) != ancestors_.end()) {
      return;  // a link cycle
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    ancestors_.push_back({st.st_dev, st.st_ino});
    // One resolution per folder: a plain file in it is then canonical by joining its name.
    std::optional<fs::path> canonical_dir;
    if (char* resolved = ::realpath(dir.c_str(), nullptr)) {
      canonical_dir = fs::path(resolved);
      ::free(resolved);
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name.front() == '.') continue;  // hidden, with everything inside
      fs::path child = dir / std::string(name);
      bool is_dir = false, is_reg = false;
      struct stat cst;
      bool have_stat = false;
      if (e->d_type == DT_REG) {
        is_reg = true;
      } else if (e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        if (::stat(child.c_str(), &cst) != 0) continue;
        have_stat = true;
        is_dir = S_ISDIR(cst.st_mode);
        is_reg = S_ISREG(cst.st_mode);
      }
      if (is_dir) {
        // Nothing in a partial folder is taken, so it need not be read.
        if (is_partial_name(name)) continue;
        if (have_stat) walk(child, cst);
      } else if (is_reg) {
        if (!is_pdf_candidate(child)) continue;
        std::optional<fs::path> canonical;
        if (e->d_type == DT_REG && canonical_dir) canonical = *canonical_dir / std::string(name);
        out_.push_back({child, base_, root_, std::move(canonical)});
      }
    }
    ::closedir(d);
    ancestors_.pop_back();
  }

 private:
  std::vector<Candidate>& out_;
  fs::path root_;
  fs::path base_;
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
  for (const fs::path& given : paths) {
    struct stat st;
    if (::stat(given.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      fs::path folder = trim_trailing(given);
      if (last_component_text(folder).starts_with(".")) continue;
      fs::path parent = folder.parent_path();
      fs::path base = parent.empty() || parent == folder ? folder : parent;
      Walker(collected.candidates, folder, base).walk(folder, st);
      continue;
    }
    if (::stat(given.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_pdf_candidate(given)) {
      collected.ignored += 1;
      continue;
    }
    collected.candidates.push_back({given, given.parent_path(), std::nullopt, std::nullopt});
  }
  return collected;
}

std::vector<AcceptedFile> add_paths_filter(const std::vector<Candidate>& candidates, std::uint64_t& ignored) {
  std::vector<AcceptedFile> accepted;
  accepted.reserve(candidates.size());
  // Many candidates share their base and root: canonicalise each folder once.
  std::map<fs::path, fs::path> folders;
  auto canonical_folder = [&](const fs::path& p) -> const fs::path& {
    auto it = folders.find(p);
    if (it == folders.end()) it = folders.emplace(p, canonical_or_given(p)).first;
    return it->second;
  };
  for (const Candidate& c : candidates) {
    AcceptedFile file;
    file.path = c.canonical ? *c.canonical : canonical_or_given(c.path);
    file.base = canonical_folder(c.base);
    if (c.root) file.root = canonical_folder(*c.root);
    bool text_ok = is_valid_utf8(file.path.native()) && is_valid_utf8(file.base.native()) &&
                   (!file.root || is_valid_utf8(file.root->native()));
    if (!text_ok || !looks_like_pdf(file.path, &file.size)) {
      ignored += 1;
      continue;
    }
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
  std::vector<AcceptedFile> files = add_paths_filter(collected.candidates, result.ignored);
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
