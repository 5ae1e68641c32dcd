/*
 * Works out where a split job writes and translates between the engine and the worker. A job
 * begins with a plan that holds just a partial folder; split_request passes that folder and the
 * settings to the worker as JSON, and split_outcome turns the worker's exit into a message. The
 * folder functions depend only on the job and the output settings, so asking them again when the
 * job ends gives the same paths unless those settings changed.
 */
#include "tools/split/split_tool.h"

#include "model/json_util.h"
#include "model/unicode.h"
#include "output/partial_name.h"
#include "tools/tool_support.h"

namespace keslo {

namespace fs = std::filesystem;

std::string split_stem(const Job& job) { return utf8_lossy(file_stem(job.input)); }

Result<fs::path> split_output_dir(const Job& job, const OutputSettings& output) {
  const fs::path folder = job.input.parent_path();
  if (output.outputMode != OutputMode::folder) return folder;
  if (!output.outputDir) return error("No output folder selected");
  if (!job.baseDir.empty()) {
    const fs::path rel = folder.lexically_normal().lexically_relative(job.baseDir.lexically_normal());
    // The input's place below baseDir is kept: with base /in, input /in/a/x.pdf and output folder
    // /out, the parts go to /out/a. An input directly in the base gives "." and one outside it
    // starts with "..", so both use the output folder itself.
    if (!rel.empty() && rel != "." && *rel.begin() != "..") return *output.outputDir / rel;
  }
  return *output.outputDir;
}

fs::path split_partial_dir(const Job& job, const fs::path& output_folder) {
  // The job id keeps apart two jobs whose inputs share a stem and an output folder.
  return output_folder / partial_name("." + split_stem(job) + "." + std::to_string(job.id));
}

Result<OutputPlan> split_start_plan(const Job& job, const OutputSettings& output) {
  auto folder = split_output_dir(job, output);
  if (!folder) return Error{folder.error()};
  OutputPlan plan;
  plan.job_id = job.id;
  plan.output = *folder;
  plan.partial_dir = split_partial_dir(job, *folder);
  return plan;
}

Status split_start_check(const SplitSettings& s) {
  // Other modes do not use the range text, so a bad leftover in it does not block the start.
  if (s.mode != SplitMode::ranges) return {};
  auto ranges = parse_page_ranges(s.ranges);
  if (!ranges) return error(ranges.error());
  return {};
}

void put_page_ref(nlohmann::json& obj, std::string_view key, const PageRef& ref) {
  if (ref.is_last()) {
    obj[std::string(key)] = "last";
  } else {
    obj[std::string(key)] = *ref.page;
  }
}

Result<nlohmann::json> split_request(const Job& job, const fs::path& partial_dir, const SplitSettings& s) {
  auto input = request_path_text(job.input);
  if (!input) return Error{input.error()};
  auto out_dir = request_path_text(partial_dir);
  if (!out_dir) return Error{out_dir.error()};
  nlohmann::json options = nlohmann::json::object();
  options["every"] = s.every;
  options["mode"] = std::string(name_of(s.mode));
  if (s.mode == SplitMode::ranges) {
    nlohmann::json ranges = nlohmann::json::array();
    if (auto parsed = parse_page_ranges(s.ranges)) {
      for (const PageRange& range : *parsed) {
        nlohmann::json item = nlohmann::json::object();
        if (const auto* span = std::get_if<PageSpan>(&range)) {
          put_page_ref(item, "start", span->start);
          put_page_ref(item, "end", span->end);
        } else {
          item["parity"] = std::get<Parity>(range) == Parity::even ? "even" : "odd";
        }
        ranges.push_back(std::move(item));
      }
    }
    options["ranges"] = std::move(ranges);
  } else {
    options["ranges"] = nullptr;
  }
  nlohmann::json request = nlohmann::json::object();
  request["input"] = *input;
  request["options"] = std::move(options);
  request["outputDir"] = *out_dir;
  request["tool"] = std::string(kSplitToolId);
  return request;
}

std::pair<double, double> split_band(std::string_view stage) {
  if (stage == "Reading") return {0.0, 0.03};
  return {0.03, 0.99};
}

JobOutcome split_outcome(const WorkerExit& exit) {
  if (exit.ended_with(WorkerCode::ok)) {
    const nlohmann::json* extras = exit.extra ? &*exit.extra : nullptr;
    // When no count can be read, the job still succeeds and its message says "0 parts".
    const std::uint64_t n = json_unsigned_member(extras, "partCount").value_or(0);
    return JobOutcome::done(std::to_string(n) + (n == 1 ? " part" : " parts"), exit.extra);
  }
  if (exit.ended_with(WorkerCode::nothing_to_do))
    return JobOutcome::skipped("No bookmarks — choose another way to split", JobErrorKind::no_bookmarks, exit.extra);
  return map_worker_exit(exit, "Digitally signed");
}

}  // namespace keslo
