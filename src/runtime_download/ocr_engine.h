#pragma once
// This build's OCR engine: the entry of the compiled-in OCR-engine manifest for this platform
// (`Pin`), the folder engines are installed in, whether this build's engine is there, and the
// removal of every other version.
//
// The folder holds only these names: the installed engine's folder (its id), the partial
// archive "{id}.tar.zst.part" while downloading, and the staging folder "{id}.part" while
// unpacking (left after an unpack that failed part-way).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keslo {

struct Pin {
  std::string id;  // 16 lower-case hexadecimal digits; also the installed engine's folder name
  std::string url;
  std::uint64_t size = 0;  // the archive's exact size in bytes
  std::string sha256;      // compared as text with the archive's digest
};

// The entry under `platform_key` of a manifest text. Every entry is checked, whichever
// platform it is for: an object of "id", "url", "sha256" (text) and "size" (an unsigned
// integer), each exactly once, other keys skipped, and an id of 16 lower-case hexadecimal digits
// (it becomes a path). Anything else anywhere, a platform key given twice, or text after the
// object, makes the whole manifest unreadable: none, silently.
std::optional<Pin> pin_from_manifest(std::string_view manifest, std::string_view platform_key);

// The manifest text this build was made with.
std::string_view compiled_runtime_manifest();

// This build's entry, read on the first call (a test build reads VRM_TEST_RUNTIME_MANIFEST in
// place of the compiled text); every later call, from any thread, gets the same. None in a
// build that ships its runtime in its resources.
const std::optional<Pin>& load_runtime_manifest();

// The OCR-engine folder ("runtime" in the application's local data folder). Set once by
// start-up; the first call wins. While unset, there is no place for an engine.
void set_runtime_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> runtime_dir();

// Whether this build's engine is installed: "python/bin/python3" in the folder named by the
// Pin's id is a regular file (links followed).
bool runtime_present();
// The same for a given entry and folder.
bool runtime_present_in(const std::optional<Pin>& pin, const std::optional<std::filesystem::path>& dir);

// Removes every entry of `folder` not named `id`: as a folder with everything in it, else as a
// file; a link goes itself, never its target. Every failure is ignored.
void prune_other_runtimes(const std::filesystem::path& folder, std::string_view id);

}  // namespace keslo
