#pragma once
// Literals that differ between the platforms this app is built for, kept in one place.

#include <string_view>

namespace keslo {

// The key of this build's entry in the compiled-in OCR-engine manifest.
inline constexpr std::string_view kManifestPlatformKey = "linux-x86_64";

// What follows "scripts/bundle-runtime-" in the sentence shown when no runtime is bundled.
inline constexpr std::string_view kBundleScriptSuffix = "linux.sh";

// The operating system and processor that usage data names.
inline constexpr std::string_view kUsageOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kUsageArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUsageArch = "aarch64";
#else
#error "name this processor for usage data"
#endif

}  // namespace keslo
