#pragma once
// This build's OCR engine, as far as choosing the worker runtime needs it: the entry of the
// compiled-in OCR-engine manifest for this platform, and the folder engines are installed in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keslo {

struct Pin {
  std::string id;  // 16 hexadecimal digits; also the installed engine's folder name
  std::string url;
  std::uint64_t size = 0;  // the archive's size in bytes
  std::string sha256;
};

// The entry under `platform_key` of a manifest text; none when the text holds no usable
// entry for it.
std::optional<Pin> pin_from_manifest(std::string_view manifest, std::string_view platform_key);

// This build's entry, read once from the compiled-in manifest. None in a build that ships
// its runtime in its resources.
const std::optional<Pin>& pin();

// The OCR-engine folder ("runtime" in the application's data folder). Set once by start-up;
// the first call wins. While unset, no engine counts as installed.
void set_runtime_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> runtime_dir();

}  // namespace keslo
