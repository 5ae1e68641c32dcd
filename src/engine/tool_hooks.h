#pragma once
// What a tool supplies to the generic engine. The engine never knows which tool it runs: every
// difference between the five tools goes through these hooks. Hooks run with the engine mutex
// held (except where noted) and must not take it, nor block on anything but the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/add_paths.h"
#include "engine/worker_protocol.h"
#include "model/job.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "model/tool_settings.h"
#include "output/output_plan.h"

namespace keslo {

struct EngineInner;
struct InFlightWorker;

// A job that ends in the scheduler before a worker takes it.
struct EarlyEnd {
  JobStatus status = JobStatus::failed;
  JobErrorKind kind = JobErrorKind::other;
  std::string message;
};

class ToolHooks {
 public:
  virtual ~ToolHooks() = default;

  virtual ToolId id() const = 0;
  // Default suffix, extension, whether the output may replace the input.
  virtual OutputSpec output_spec() const { return keslo::output_spec(id()); }

  // --- add_paths (engine mutex held) ---
  // The accepted files gathered into jobs of several inputs (the merge tool's groups); none for
  // a tool that queues each file as a job of its own. `last_queued_group`: the last job in
  // queue order that is queued and has inputs, or null.
  virtual std::optional<std::vector<FileGroup>> group_files(const std::vector<AcceptedFile>& /*files*/,
                                                            const ToolSettings&,
                                                            const Job* /*last_queued_group*/) const {
    return std::nullopt;
  }

  // --- start (engine mutex held) ---
  // The tool's own check, before the output-settings check (split's page ranges, the
  // redaction settings of OCR and extract).
  virtual Status start_check(const ToolSettings&) const { return {}; }

  // --- scheduler (engine mutex held for the whole pass) ---
  // Budget units a job asks for (OCR: jobsPerFile).
  virtual std::uint32_t budget_units(const Job&, const ToolSettings&) const { return 1; }
  // Workers this engine may run at once; asked once per pass.
  virtual std::uint32_t parallel_limit(const ToolSettings& s) const { return s.run.parallelFiles; }
  // Between the input check and output planning (OCR: no redacted copy over the input).
  virtual std::optional<EarlyEnd> check_before_planning(const Job&, const ToolSettings&) const { return {}; }
  // The job's outputs, never one of `reserved`.
  virtual PlanResult plan(const Job& job, const ToolSettings& s, const ReservedPaths& reserved) const {
    return plan_outputs(job, s.output, output_spec(), false, reserved);
  }
  // The worker request (a sorted JSON object); its output is the plan's partial path. A request
  // that cannot be built (a path that is no text) ends the job with the sentence.
  virtual Result<nlohmann::json> worker_request(const Job&, const ToolSettings&, const OutputPlan&) const = 0;
  // Between building the request and starting the process (extract: loads the matter, adds it
  // to the request and sets worker.matter).
  virtual std::optional<EarlyEnd> before_start(const Job&, const ToolSettings&, nlohmann::json& /*request*/,
                                               InFlightWorker& /*worker*/) const {
    return {};
  }
  // Work a pass must do before it takes the engine mutex because it may wait for the user
  // (extract with codes: the matter key, whose first look-up can open an unlock prompt).
  // Whether passes need it: asked with the mutex held when the engine is built and at every
  // settings change.
  virtual bool wants_prefetch(const ToolSettings&) const { return false; }
  // Without the engine mutex, before a pass that may start jobs, while wants_prefetch said so.
  virtual void prefetch() const {}
  // The engine was started or its settings changed: what prefetch learnt is asked again.
  virtual void reset_prefetch() const {}
  // "merging", "splitting", "text extraction", "compression", "OCR".
  virtual std::string_view gerund() const = 0;

  // --- runner (engine mutex held) ---
  virtual std::pair<double, double> progress_band(std::string_view stage) const = 0;
  virtual JobOutcome outcome(const WorkerExit& exit, const Job& job, const InFlightWorker& worker) const = 0;
  // The completion step on success, before the outputs are placed (split names its parts and
  // replaces `worker.plan` by the plan that places them); may turn the outcome into Skipped or
  // Failed. `settings` are the engine's settings now; `others` the final paths and output
  // folders planned by this engine's other workers in flight (reserved_by_others).
  virtual JobOutcome complete(JobOutcome done, const Job&, InFlightWorker& /*worker*/,
                              const ToolSettings& /*settings*/, const ReservedPaths& /*others*/) const {
    return done;
  }
  // Whether redaction was on for the job (usage data).
  virtual bool redaction_on(const Job&, const ToolSettings&) const { return false; }

  // --- the merge tool's group operations (engine mutex held); other tools change nothing ---
  virtual Status merge_reorder(EngineInner&, std::uint64_t /*group*/,
                               const std::vector<std::filesystem::path>& /*paths*/) const {
    return {};
  }
  virtual Status merge_move(EngineInner&, std::uint64_t /*source*/, std::optional<std::uint64_t> /*target*/,
                            const std::vector<std::filesystem::path>& /*paths*/) const {
    return {};
  }
  virtual Status merge_set_output(EngineInner&, std::uint64_t /*group*/,
                                  std::optional<std::filesystem::path> /*target*/) const {
    return {};
  }
};

}  // namespace keslo
