/*
 * Lets tool tests write worker exits and job outcomes as short table rows. A test builds an exit
 * with exit_with, gives it to the tool's outcome function, and passes the result through flatten;
 * the expected side comes from done, skipped, failed or missing. Both sides are then Flat values,
 * which compare field by field and print readably when they differ. progress_after stands apart
 * and replays worker lines to test a tool's progress bands.
 */
#pragma once
// Helpers for the tools' outcome and band tables.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/worker_protocol.h"
#include "model/job.h"

namespace keslo::test {

// A worker end as the tables write it.
inline WorkerExit exit_with(std::optional<int> code, std::optional<std::string> message = std::nullopt,
                            std::optional<nlohmann::json> extra = std::nullopt,
                            std::optional<int> signal = std::nullopt) {
  WorkerExit e;
  // An empty code together with a signal describes a worker ended by that signal.
  e.code = code;
  e.message = std::move(message);
  e.extra = std::move(extra);
  e.signal = signal;
  return e;
}

// One outcome flattened for comparison: "done", "skipped", "failed", "missing".
struct Flat {
  std::string what;
  std::optional<std::string> message;
  std::optional<JobErrorKind> kind;
  bool retryable = false;
  std::optional<nlohmann::json> extra;
  // Compares every field, so a field added later counts at once, but flatten and the printing
  // operator need extending by hand.
  bool operator==(const Flat&) const = default;
};

// Fields an alternative doesn't carry stay empty or false, matching what the builders below fill
// in. An alternative not handled here would make the final std::get throw.
inline Flat flatten(const JobOutcome& o) {
  if (auto* d = std::get_if<JobOutcome::Done>(&o.value)) return {"done", d->message, std::nullopt, false, d->extra};
  if (auto* s = std::get_if<JobOutcome::Skipped>(&o.value)) return {"skipped", s->message, s->kind, false, s->extra};
  if (auto* f = std::get_if<JobOutcome::Failed>(&o.value)) return {"failed", f->message, f->kind, f->retryable, std::nullopt};
  auto& m = std::get<JobOutcome::MissingComponent>(o.value);
  return {"missing", m.message, std::nullopt, false, std::nullopt};
}

// GoogleTest finds this operator through the namespace of Flat and uses it to print mismatches.
inline std::ostream& operator<<(std::ostream& os, const Flat& f) {
  os << f.what << " | " << f.message.value_or("<none>") << " | "
     << (f.kind ? std::string(name_of(*f.kind)) : "-") << " | " << (f.retryable ? "retry" : "no retry")
     << " | " << (f.extra ? f.extra->dump() : "-");
  return os;
}

inline Flat done(std::optional<std::string> message, std::optional<nlohmann::json> extra = std::nullopt) {
  return {"done", std::move(message), std::nullopt, false, std::move(extra)};
}
inline Flat skipped(std::string message, JobErrorKind kind, std::optional<nlohmann::json> extra = std::nullopt) {
  return {"skipped", std::move(message), kind, false, std::move(extra)};
}
inline Flat failed(std::string message, JobErrorKind kind, bool retryable) {
  return {"failed", std::move(message), kind, retryable, std::nullopt};
}
inline Flat missing(std::string message) { return {"missing", std::move(message), std::nullopt, false, std::nullopt}; }

// Progress after feeding stage/progress lines to a freshly started job. A line is either a
// stage name or "current/total".
template <class BandFn>
double progress_after(BandFn band, const std::vector<std::string>& lines) {
  Job job;
  begin_attempt(job, 0);
  WorkerReport report;
  std::vector<std::string> log;
  for (const auto& line : lines) {
    WorkerMessage m;
    auto slash = line.find('/');
    // The slash alone doesn't decide, as a stage name may contain one: 1/2 becomes progress 1 of
    // 2, while a/b stays a stage. Digits are needed on both sides, because std::stod throws on
    // empty text.
    if (slash != std::string::npos && line.find_first_not_of("0123456789./") == std::string::npos) {
      m = worker_message::Progress{std::stod(line.substr(0, slash)), std::stod(line.substr(slash + 1))};
    } else {
      m = worker_message::Stage{line, std::nullopt, std::nullopt};
    }
    // Job, report and log live across the loop, so a stage line affects the progress lines after
    // it.
    apply_worker_message(m, band, job, report, log);
  }
  return job.progress;
}

}  // namespace keslo::test
