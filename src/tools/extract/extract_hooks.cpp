/*
 * Connects the extract functions to the engine's hook interface. For code-style redaction the key
 * is fetched by the prefetch hook, then the hook before a worker's start loads the matter with it,
 * completes the request and leaves the matter with the in-flight worker. Without codes those steps
 * are skipped and the request goes out as first built.
 */
#include "tools/extract/extract_hooks.h"

#include "engine/engine_inner.h"
#include "round_trip/key_prefetch.h"
#include "tools/extract/extract_tool.h"

namespace keslo {

namespace {

class ExtractTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::extract; }
  Status start_check(const ToolSettings& s) const override { return s.get<ExtractSettings>().redact.validate(); }
  // Two jobs never work on one matter at once: with codes, one worker at a time.
  std::uint32_t parallel_limit(const ToolSettings& s) const override {
    // Each job must start from the mapping the previous one left; two at once would start from the
    // same codes.
    return code_style_on(s.get<ExtractSettings>()) ? 1 : s.run.parallelFiles;
  }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    // Needs a plan with at least one output.
    return extract_request(job, plan.outputs.front().partial, s.get<ExtractSettings>());
  }
  bool wants_prefetch(const ToolSettings& s) const override { return code_style_on(s.get<ExtractSettings>()); }
  void prefetch() const override { key_.run(); }
  void reset_prefetch() const override { key_.reset(); }
  std::optional<EarlyEnd> before_start(const Job&, const ToolSettings& s, nlohmann::json& request,
                                       InFlightWorker& worker) const override {
    const ExtractSettings& extract = s.get<ExtractSettings>();
    if (!code_style_on(extract)) return std::nullopt;
    auto matter = load_request_matter(extract, request, key_);
    // A failed load ends the job here, with the load's own sentence as its message.
    if (!matter) return EarlyEnd{JobStatus::failed, JobErrorKind::output_error, matter.error()};
    worker.matter = std::move(*matter);
    return std::nullopt;
  }
  std::string_view gerund() const override { return kExtractWorkerLabel; }
  std::pair<double, double> progress_band(std::string_view stage) const override { return extract_band(stage); }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return extract_outcome(exit);
  }
  bool redaction_on(const Job&, const ToolSettings& s) const override {
    return s.get<ExtractSettings>().redact.enabled;
  }

 private:
  // Mutable because the hooks that fetch and reset the key are const.
  mutable KeyPrefetch key_;  // thread-safe on its own
};

}  // namespace

std::unique_ptr<ToolHooks> make_extract_hooks() { return std::make_unique<ExtractTool>(); }

}  // namespace keslo
