#include "tools/compress/compress_hooks.h"

#include "tools/compress/compress_tool.h"

namespace keslo {

namespace {

class CompressTool final : public ToolHooks {
 public:
  ToolId id() const override { return ToolId::compress; }
  nlohmann::json worker_request(const Job& job, const ToolSettings& s, const OutputPlan& plan) const override {
    // Inputs are UTF-8 (add_paths refuses other names) and the partial lies beside the output.
    return compress_request(job, plan.outputs.front().partial, s.get<CompressSettings>()).value();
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
