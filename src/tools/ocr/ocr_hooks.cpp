/*
 * Plugs the OCR functions into the engine's tool interface through one class without state. Before
 * planning, a redacted replace is refused; plan() then adds a scratch path to the planned outputs,
 * worker_request() turns that same plan into JSON, and outcome() reads the worker's exit against
 * its outputs. Most methods just pick the OCR settings out of the tool settings and forward them.
 */
#include "tools/ocr/ocr_hooks.h"

#include "engine/engine_inner.h"
#include "model/unicode.h"
#include "tools/tool_support.h"
#include "tools/ocr/ocr_tool.h"

namespace keslo {

namespace {

class OcrTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::ocr; }
  // Checks the redaction settings alone. Redaction combined with replace passes here and is
  // refused per job in check_before_planning().
  Status start_check(const ToolSettings& s) const override { return s.get<OcrSettings>().redact.validate(); }
  std::uint32_t budget_units(const Job&, const ToolSettings& s) const override {
    return ocr_budget_units(s.get<OcrSettings>());
  }
  std::optional<EarlyEnd> check_before_planning(const Job&, const ToolSettings& s) const override {
    if (auto refusal = ocr_replace_refusal(s.get<OcrSettings>(), s.output))
      return EarlyEnd{JobStatus::failed, JobErrorKind::output_error, std::move(*refusal)};
    return std::nullopt;
  }
  PlanResult plan(const Job& job, const ToolSettings& s, const ReservedPaths& reserved) const override {
    const OcrSettings& ocr = s.get<OcrSettings>();
    PlanResult planned = plan_outputs(job, s.output, output_spec(), ocr.sidecar, reserved);
    // Every job gets one: the worker keeps all its temporary files there, and the engine deletes
    // it with the partials however the job ends.
    if (auto* plan = std::get_if<OutputPlan>(&planned)) {
      plan->scratch = ocr_scratch_path(job.id);
      // The scratch path travels in the JSON request as text, so a temporary folder whose name
      // isn't valid UTF-8 ends the job at planning.
      if (!is_valid_utf8(plan->scratch->native())) return error(std::string(kPathNotTextMessage));
    }
    return planned;
  }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    return ocr_request(job, plan, s.get<OcrSettings>());
  }
  std::string_view gerund() const override { return kOcrWorkerLabel; }
  std::pair<double, double> progress_band(std::string_view stage) const override { return ocr_stage_band(stage); }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker& worker) const override {
    return ocr_outcome(exit, worker.plan.outputs);
  }
  bool redaction_on(const Job&, const ToolSettings& s) const override { return s.get<OcrSettings>().redact.enabled; }
};

}  // namespace

std::unique_ptr<ToolHooks> make_ocr_hooks() { return std::make_unique<OcrTool>(); }

}  // namespace keslo
