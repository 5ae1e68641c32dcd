#pragma once
// The OCR tool: its work-budget units, the refusal to replace originals with redacted copies,
// the scratch path, the request, the progress bands and the outcome.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/output_settings.h"
#include "model/result.h"
#include "model/tool_records.h"
#include "output/output_plan.h"

namespace keslo {

inline constexpr std::string_view kOcrToolId = "ocr";
inline constexpr std::string_view kOcrWorkerLabel = "OCR";
inline constexpr std::string_view kRedactedReplaceMessage =
    "A redacted copy can't replace the original — choose another “Save to”";

// One OCR job holds as many budget units as threads it may use.
inline std::uint32_t ocr_budget_units(const OcrSettings& s) { return s.jobsPerFile; }

// The sentence that ends a job before planning when a redacted copy would replace its input.
std::optional<std::string> ocr_replace_refusal(const OcrSettings& s, const OutputSettings& output);

// The private folder the worker makes for all temporary files of one attempt (the worker points
// TMPDIR there for the programs it runs): "vrm-{pid}-{job id}-{nanoseconds}.vrm-partial" in
// `temp_dir`.
std::filesystem::path ocr_scratch_path(const std::filesystem::path& temp_dir, std::uint64_t pid,
                                       std::uint64_t job_id, std::uint64_t now_ns);
// The same in this process's temporary folder (TMPDIR, else the system's), now.
std::filesystem::path ocr_scratch_path(std::uint64_t job_id);

// The request; `plan` is the job's plan (the main output first, then a sidecar when planned).
// "scratch" is the plan's scratch path, null when it names none.
Result<nlohmann::json> ocr_request(const Job& job, const OutputPlan& plan, const OcrSettings& settings);

// The share of the job's progress a stage text covers; "First pass: " and "Final pass: "
// prefixes map the band of the rest of the text into their part.
std::pair<double, double> ocr_stage_band(std::string_view stage);

// The success message: redaction summary, unread pages, then the note, joined by " · ".
std::optional<std::string> ocr_summary(const std::optional<nlohmann::json>& extra,
                                       std::optional<std::string_view> note);

// `outputs`: the job's planned outputs; code 10 looks at the main one's partial file.
JobOutcome ocr_outcome(const WorkerExit& exit, const std::vector<PlannedOutput>& outputs);

}  // namespace keslo
