#pragma once
// The `runtime_info` command: what the current runtime is and whether its two main programs
// start.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/app_runtime.h"

namespace keslo {

struct RuntimeInfo {
  bool ok = false;
  std::optional<std::string> root;
  std::optional<std::string> error;
  std::optional<std::string> ocrmypdf;
  std::optional<std::string> tesseract;
  std::vector<std::string> languages;
  bool supportsSuspend = true;

  // {"ok","root","error","ocrmypdf","tesseract","languages","supportsSuspend"}, in this order.
  nlohmann::ordered_json to_json() const;
};

// Runs the two version probes at the same time and waits for both.
RuntimeInfo runtime_info(const AppRuntime& app_runtime);

// The installed Tesseract languages in `tessdata`, without "osd", byte-sorted; empty when
// the folder cannot be read.
std::vector<std::string> tessdata_languages(const std::filesystem::path& tessdata);

// A probe's answer from what it printed: the first line of `out` (of `err` when `out` is
// empty), trimmed; nothing when that is empty.
std::optional<std::string> probe_answer(const std::string& out, const std::string& err);

}  // namespace keslo
