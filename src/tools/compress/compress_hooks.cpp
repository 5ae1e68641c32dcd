/*
 * Adapts the compress functions to the interface the generic engine calls, holding no state of its
 * own: each hook picks out the arguments its function needs and passes the result back.
 */
#include "tools/compress/compress_hooks.h"

#include "tools/compress/compress_tool.h"

namespace keslo {

namespace {

class CompressTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::compress; }
  Result<nlohmann::json> worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    // The worker is given the partial path, not a final one. The plan must hold at least one
    // output.
    return compress_request(job, plan.outputs.front().partial, s.get<CompressSettings>());
  }
  std::string_view gerund() const override { return kCompressWorkerLabel; }
  std::pair<double, double> progress_band(std::string_view stage) const override { return compress_band(stage); }
  JobOutcome outcome(const WorkerExit& exit, const Job&, const InFlightWorker&) const override {
    return compress_outcome(exit);
  }
};

}  // namespace

std::unique_ptr<ToolHooks> make_compress_hooks() { return std::make_unique<CompressTool>(); }

}  // namespace keslo
