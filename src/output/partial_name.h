#pragma once
// The rule that keeps deleting safe: every temporary path the app or its worker writes carries
// ".vrm-partial" in its own name (partial outputs, a split job's partial folder, the copies a
// commit sets aside, the OCR tool's scratch folder, a redaction log being saved), and only such
// names are ever deleted as leftovers: after a job that failed or was stopped, at start-up from
// a queue file that may be damaged or edited, by a worker whose app died. Folders are walked
// past for the same reason when files are added. worker/vrm/partial.py is the worker's copy.

#include <string>
#include <string_view>

namespace keslo {

inline constexpr std::string_view kPartialMarker = ".vrm-partial";

// Whether one path component (a file or folder name) marks a temporary.
inline bool is_partial_name(std::string_view name) { return name.find(kPartialMarker) != std::string_view::npos; }

// `stem` marked as a temporary, followed by "." and `extension` when one is given:
// partial_name(".a.7", "pdf") is ".a.7.vrm-partial.pdf", partial_name(".a.7") ".a.7.vrm-partial".
inline std::string partial_name(std::string_view stem, std::string_view extension = {}) {
  std::string name(stem);
  name += kPartialMarker;
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace keslo
