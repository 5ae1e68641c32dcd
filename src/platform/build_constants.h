#pragma once
// Literals that differ between the platforms this app is built for, kept in one place.

#include <string_view>

namespace keslo {

// The key of this build's entry in the compiled-in OCR-engine manifest.
inline constexpr std::string_view kManifestPlatformKey = "linux-x86_64";

// What follows "scripts/bundle-runtime-" in the sentence shown when no runtime is bundled.
inline constexpr std::string_view kBundleScriptSuffix = "linux.sh";

}  // namespace keslo
