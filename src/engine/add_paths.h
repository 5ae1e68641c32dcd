#pragma once
// Finding the PDFs in dropped files and folders (the first two stages of add_paths; neither
// holds the engine mutex), and the groups a tool of several inputs per job gathers them into.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keslo {

// What the files found in one given folder (or beside one given file) are placed by: the
// folder output paths are made relative to, and the given folder itself.
struct Origin {
  std::filesystem::path base;
  std::optional<std::filesystem::path> root;
};

struct Candidate {
  std::string path;        // as found
  std::size_t origin = 0;  // in Collected::origins
  // Already known to be the canonical path (a plain file in a folder whose canonical path is
  // known), so that stage 2 need not resolve it again; `canonical_text_ok` then says whether
  // it is valid UTF-8 (its folder's text is checked once, then each name).
  std::optional<std::string> canonical;
  bool canonical_text_ok = false;
};

struct AcceptedFile {
  std::filesystem::path path;  // canonical (as found when that failed)
  std::filesystem::path base;
  std::optional<std::filesystem::path> root;
  std::uint64_t size = 0;
};

// The files of one job of several inputs (a merge group), in the job's order: a new job, or
// files to add to a queued one.
struct FileGroup {
  std::vector<std::filesystem::path> files;
  std::uint64_t size = 0;  // the files' sizes summed
  // The id of the queued job the files are added to (each one not already among its inputs);
  // none for a new job.
  std::optional<std::uint64_t> extends;
  // A new job's name, groupDir and baseDir.
  std::string name;
  std::optional<std::filesystem::path> folder;
  std::filesystem::path base;
};

struct Collected {
  std::vector<Origin> origins;
  std::vector<Candidate> candidates;
  std::uint64_t ignored = 0;  // given regular files not named like a PDF
};

// Stage 1: walks given folders (depth first, as listed, following links, cycles passed over;
// hidden entries and partial folders skipped uncounted) and takes given files.
Collected collect_candidates(const std::vector<std::filesystem::path>& paths);

// Stage 2: canonical paths and the "%PDF-" check; rejections are added to `ignored`. A path
// that is not valid UTF-8 is rejected too: the queue file and the page can only carry text.
// Thousands of files share a few folders: each origin's folders are resolved and checked once.
std::vector<AcceptedFile> add_paths_filter(Collected&& collected, std::uint64_t& ignored);

// The path made canonical, or as given when that fails.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

}  // namespace keslo
