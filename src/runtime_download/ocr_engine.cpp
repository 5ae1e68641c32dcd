#include "runtime_download/ocr_engine.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/build_constants.h"

namespace keslo {

namespace {

// The Linux build ships its runtime: its manifest has no entry for this platform.
constexpr std::string_view kCompiledManifest = "{}";

bool is_hex16(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Guards `g_runtime_dir`; a leaf lock.
std::mutex g_runtime_dir_mutex;
std::optional<std::filesystem::path> g_runtime_dir;

}  // namespace

std::optional<Pin> pin_from_manifest(std::string_view manifest, std::string_view platform_key) {
  auto doc = nlohmann::json::parse(manifest, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto entry = doc.find(std::string(platform_key));
  if (entry == doc.end() || !entry->is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = entry->find(key);
    if (it == entry->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("id");
  auto url = text("url");
  auto sha = text("sha256");
  auto size = entry->find("size");
  if (!id || !is_hex16(*id) || !url || !sha || size == entry->end() ||
      !size->is_number_unsigned()) {
    return std::nullopt;
  }
  return Pin{*id, *url, size->get<std::uint64_t>(), *sha};
}

const std::optional<Pin>& pin() {
  static const std::optional<Pin> value = pin_from_manifest(kCompiledManifest, kManifestPlatformKey);
  return value;
}

void set_runtime_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_runtime_dir_mutex);
  if (!g_runtime_dir) g_runtime_dir = std::move(dir);
}

std::optional<std::filesystem::path> runtime_dir() {
  std::lock_guard lock(g_runtime_dir_mutex);
  return g_runtime_dir;
}

}  // namespace keslo
