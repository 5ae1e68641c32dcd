/*
 * Builds the extract worker's request and reads its result. A request is made in two steps: first
 * from the job and settings alone, then, for code-style redaction, completed with the loaded
 * matter. Stage names select a progress band, and the exit becomes a job outcome with a message
 * joined from its parts.
 */
#include "tools/extract/extract_tool.h"

#include <vector>

#include "redact/redact_services.h"
#include "tools/tool_support.h"

namespace keslo {

Result<nlohmann::json> extract_request(const Job& job, const std::filesystem::path& partial_output,
                                       const ExtractSettings& s) {
  auto input = request_path_text(job.input);
  if (!input) return Error{input.error()};
  auto output = request_path_text(partial_output);
  if (!output) return Error{output.error()};
  nlohmann::json options = nlohmann::json::object();
  options["dehyphenate"] = s.dehyphenate;
  options["layout"] = std::string(name_of(s.layout));
  options["lineEndings"] = std::string(name_of(s.lineEndings));
  options["pageSeparator"] = std::string(name_of(s.pageSeparator));
  put_redact_settings(options, s.redact);
  nlohmann::json request = nlohmann::json::object();
  request["input"] = *input;
  request["options"] = std::move(options);
  request["output"] = *output;
  request["redact"] = redact_worker_options(s.redact);
  request["tool"] = std::string(kExtractToolId);
  return request;
}

Result<Matter> load_request_matter(const ExtractSettings& s, nlohmann::json& request, const KeyPrefetch& key) {
  auto matter = key.load(s.redact.matter);
  if (!matter) return matter;
  // Reached only after a successful load, so a failure leaves the request as it was.
  nlohmann::json& redact = request["redact"];
  // Replaces the id from the settings with the matter's name; the copy under "options" keeps the
  // id.
  redact["matter"] = matter->name;
  redact["mapping"] = matter->mapping;
  return matter;
}

std::pair<double, double> extract_band(std::string_view stage) {
  // Names must match exactly: "extract" in lower case falls through to the last band.
  if (stage == "Reading") return {0.0, 0.1};
  if (stage == "Extract") return {0.0, 0.97};
  if (stage == "Finding names" || stage == "Waiting to find names") return {0.1, 0.97};
  return {0.97, 0.99};
}

JobOutcome extract_outcome(const WorkerExit& exit) {
  if (exit.ended_with(WorkerCode::ok)) {
    // Null when the worker sent no extra; no part is added then and the job ends without a
    // message.
    const nlohmann::json* extras = exit.extra ? &*exit.extra : nullptr;
    std::vector<std::string> parts;
    if (auto summary = redaction_summary(extras)) parts.push_back(std::move(*summary));
    if (auto without = json_unsigned_member(extras, "pagesWithoutText"); without && *without > 0) {
      // A missing page count is shown as 0, as in "3 of 0 pages".
      const std::uint64_t pages = json_unsigned_member(extras, "pageCount").value_or(0);
      parts.push_back(std::to_string(*without) + " of " + std::to_string(pages) +
                      " pages have no text — OCR them to get it all");
    }
    return JobOutcome::done(join_message_parts(parts), exit.extra);
  }
  // The worker's own message is dropped in favour of this fixed sentence.
  if (exit.ended_with(WorkerCode::nothing_to_do))
    return JobOutcome::skipped("No text layer — run Bulk OCR first", JobErrorKind::no_text, exit.extra);
  return map_worker_exit(exit, "Digitally signed");
}

}  // namespace keslo
