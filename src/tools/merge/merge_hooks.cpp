/*
 * Adapts the merge functions to the engine's tool hooks, so that code written against ToolHooks
 * can drive merging. The adapter keeps no state: its overrides pass their arguments to functions
 * from merge_groups.h and merge_tool.h, picking the merge or output settings out of ToolSettings
 * where needed. Control runs from grouping added files, through a plan for a job, to a request
 * built from that plan, and last to an outcome read from the worker's exit.
 */
#include "tools/merge/merge_hooks.h"

#include "tools/merge/merge_groups.h"
#include "tools/merge/merge_tool.h"

namespace keslo {

namespace {

class MergeTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::merge; }
  std::optional<std::vector<FileGroup>> group_files(const std::vector<AcceptedFile>& files, const ToolSettings& s,
                                                    const Job* last_queued_group) const override {
    return merge_groups(files, s.get<MergeSettings>(), last_queued_group);
  }
  PlanResult plan(const Job& job, const ToolSettings& s, const ReservedPaths& reserved) const override {
    return plan_merge_output(job, s.output, reserved);
  }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    return merge_request(job, plan, s.get<MergeSettings>());
  }
  std::string_view gerund() const override { return kMergeWorkerLabel; }
  std::pair<double, double> progress_band(std::string_view stage) const override { return merge_band(stage); }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return merge_outcome(exit);
  }
  Status merge_reorder(EngineInner& inner, std::uint64_t group,
                       const std::vector<std::filesystem::path>& paths) const override {
    // The namespace qualifier is needed here and in the two overrides below: inside the class the
    // bare name finds this member, which takes the same arguments, and would call itself without
    // end.
    return keslo::merge_reorder(inner, group, paths);
  }
  Status merge_move(EngineInner& inner, std::uint64_t source, std::optional<std::uint64_t> target,
                    const std::vector<std::filesystem::path>& paths) const override {
    return keslo::merge_move(inner, source, target, paths);
  }
  Status merge_set_output(EngineInner& inner, std::uint64_t group,
                          std::optional<std::filesystem::path> target) const override {
    return keslo::merge_set_output(inner, group, std::move(target));
  }
};

}  // namespace

std::unique_ptr<ToolHooks> make_merge_hooks() { return std::make_unique<MergeTool>(); }

}  // namespace keslo
