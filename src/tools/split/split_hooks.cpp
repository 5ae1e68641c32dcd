/*
 * Plugs splitting into the engine through a class without state of its own, whose hooks forward to
 * the functions of split_tool and split_parts. The plan made at the start carries only a partial
 * folder. Once the worker has succeeded, complete() reads the part list from its done line and
 * swaps in a plan with the real outputs.
 */
#include "tools/split/split_hooks.h"

#include "engine/engine_inner.h"
#include "tools/split/split_parts.h"
#include "tools/split/split_tool.h"

namespace keslo {

namespace {

class SplitTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::split; }
  Status start_check(const ToolSettings& s) const override { return split_start_check(s.get<SplitSettings>()); }
  // Part names are chosen when the worker has finished; nothing is reserved before.
  PlanResult plan(const Job& job, const ToolSettings& s, const ReservedPaths&) const override {
    auto plan = split_start_plan(job, s.output);
    if (!plan) return Error{plan.error()};
    return std::move(*plan);
  }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    return split_request(job, *plan.partial_dir, s.get<SplitSettings>());
  }
  std::string_view gerund() const override { return kSplitWorkerLabel; }
  std::pair<double, double> progress_band(std::string_view stage) const override { return split_band(stage); }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return split_outcome(exit);
  }
  // An outcome other than Done passes through unchanged. For Done, commit_split_parts decides: a
  // plan lets the success stand, an existing output turns it into a skip that keeps the worker's
  // extras, and an error turns it into a failure.
  JobOutcome complete(JobOutcome done, const Job& job, InFlightWorker& worker, const ToolSettings& settings,
                      const ReservedPaths& others) const override {
    auto* success = std::get_if<JobOutcome::Done>(&done.value);
    if (success == nullptr) return done;
    PlanResult parts =
        commit_split_parts(job, worker.plan, read_part_list(worker.report.done_line), settings, others);
    if (auto* plan = std::get_if<OutputPlan>(&parts)) {
      // The start plan listed no outputs, so the named parts reach the caller only through this
      // assignment.
      worker.plan = std::move(*plan);
      return done;
    }
    if (auto* skip = std::get_if<OutputSkip>(&parts))
      return JobOutcome::skipped("Output already exists: " + skip->existing.filename().native(),
                                 JobErrorKind::output_exists, success->extra);
    return JobOutcome::failed(std::get<Error>(parts).message, JobErrorKind::output_error, true);
  }
};

}  // namespace

std::unique_ptr<ToolHooks> make_split_hooks() { return std::make_unique<SplitTool>(); }

}  // namespace keslo
