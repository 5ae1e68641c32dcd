/*
 * Translates between a compress job and its worker: settings and paths become a JSON request, a
 * stage name becomes a slice of the progress range, and the worker's exit becomes the job's
 * outcome.
 */
#include "tools/compress/compress_tool.h"

#include "tools/tool_support.h"

namespace keslo {

Result<nlohmann::json> compress_request(const Job& job, const std::filesystem::path& partial_output,
                                        const CompressSettings& settings) {
  // Either path may have no text form for the request; that error is returned before any JSON is
  // built.
  auto input = request_path_text(job.input);
  if (!input) return Error{input.error()};
  auto output = request_path_text(partial_output);
  if (!output) return Error{output.error()};
  nlohmann::json options = nlohmann::json::object();
  options["invalidateSignatures"] = settings.invalidateSignatures;
  options["jpegQuality"] = settings.jpegQuality;
  options["preset"] = std::string(name_of(settings.preset));
  options["reduceColours"] = settings.reduceColours;
  options["removeMetadata"] = settings.removeMetadata;
  options["removeThumbnails"] = settings.removeThumbnails;
  options["targetDpi"] = settings.targetDpi;
  nlohmann::json request = nlohmann::json::object();
  request["input"] = *input;
  request["options"] = std::move(options);
  request["output"] = *output;
  request["tool"] = std::string(kCompressToolId);
  return request;
}

std::pair<double, double> compress_band(std::string_view stage) {
  // The two bands meet at 0.85. A stage with any other name gets the second one, which stops at
  // 0.99, short of complete.
  if (stage == "Images") return {0.0, 0.85};
  return {0.85, 0.99};
}

JobOutcome compress_outcome(const WorkerExit& exit) {
  // Handled before the shared mapping, because for this tool having nothing to do means no smaller
  // file was possible: the job counts as skipped, with the worker's extra data passed along.
  if (exit.ended_with(WorkerCode::nothing_to_do))
    return JobOutcome::skipped("Already optimized — compressing wouldn't make it smaller",
                               JobErrorKind::no_savings, exit.extra);
  return map_worker_exit(exit, "Digitally signed — turn on “Process signed PDFs” to compress it (breaks the signature)");
}

}  // namespace keslo
