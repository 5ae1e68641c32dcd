/*
 * Finds out whether the current runtime's OCR programs start, and which versions and languages it
 * has. runtime_info works on its own copy of the status, so a runtime replaced meanwhile doesn't
 * affect a running call. It runs both version probes in parallel, reduces what each printed to one
 * line and reads the languages from the folder itself. A program without an answer makes the
 * result not ok, but the rest is still filled in.
 */
#include "runtime/runtime_info.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "model/unicode.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

// A probe that hangs (a broken interpreter waiting on something) must not keep the command
// from answering; it then counts as having given no answer.
constexpr std::chrono::seconds kProbeTimeout{30};

// A program that can't start, runs out of time, fails or prints nothing usable gives the same
// empty result, so callers can't tell these apart.
std::optional<std::string> run_probe(SpawnOptions options) {
  auto run = run_captured(std::move(options), {}, kProbeTimeout);
  if (!run.ok() || run->timed_out || run->status.code != 0) return std::nullopt;
  return probe_answer(run->out, run->err);
}

constexpr std::string_view kTraineddata = ".traineddata";

}  // namespace

// Only a completely empty `out` makes `err` count: if `out` holds just a newline, the answer is
// nothing, whatever `err` says.
std::optional<std::string> probe_answer(const std::string& out, const std::string& err) {
  const std::string& text = out.empty() ? err : out;
  std::string line = utf8_lossy(text.substr(0, text.find('\n')));
  std::string answer(trim_unicode(line));
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::vector<std::string> tessdata_languages(const fs::path& tessdata) {
  std::vector<std::string> langs;
  std::error_code ec;
  // With the error code a missing folder doesn't throw; it sets `ec`, and the loop is skipped.
  fs::directory_iterator it(tessdata, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    // The `<=` drops a file named just ".traineddata", which would otherwise give an empty
    // language.
    if (name.size() <= kTraineddata.size() || !name.ends_with(kTraineddata)) continue;
    name.resize(name.size() - kTraineddata.size());
    if (name != "osd") langs.push_back(utf8_lossy(name));
  }
  // An error halfway through also lands here, so a partial list is never returned.
  if (ec) return {};
  std::sort(langs.begin(), langs.end());
  return langs;
}

RuntimeInfo runtime_info(const AppRuntime& app_runtime) {
  RuntimeInfo info;
  RuntimeStatus status = app_runtime.get();
  if (!status.ok()) {
    info.error = status.error();
    return info;
  }
  const WorkerRuntime& rt = *status;

  // std::launch::async is needed: under the default policy a probe could wait until get() and run
  // after the other, doubling the longest wait.
  auto ocrmypdf = std::async(std::launch::async, run_probe,
                             runtime_spawn_options(rt, rt.python,
                                                   {"-c", "import ocrmypdf; print(ocrmypdf.__version__)"}));
  auto tesseract = std::async(std::launch::async, run_probe,
                              runtime_spawn_options(rt, rt.root / "bin" / "tesseract", {"--version"}));
  info.ocrmypdf = ocrmypdf.get();
  info.tesseract = tesseract.get();

  // Repeated prefixes go too: "tesseract tesseract 4.1" loses 10 characters twice and leaves
  // "4.1".
  if (info.tesseract) {
    std::string& v = *info.tesseract;
    while (v.starts_with("tesseract ")) v.erase(0, 10);
  }
  std::vector<std::string> silent;
  if (!info.ocrmypdf) silent.emplace_back("ocrmypdf");
  if (!info.tesseract) silent.emplace_back("Tesseract");
  info.ok = silent.empty();
  if (!silent.empty()) {
    std::string names = silent[0];
    if (silent.size() > 1) names += ", " + silent[1];
    info.error = "Failed to run: " + names;
  }
  info.root = path_text(rt.root);
  info.languages = tessdata_languages(rt.root / "tessdata");
  return info;
}

nlohmann::ordered_json RuntimeInfo::to_json() const {
  // A missing value is written as null, so the key is present in each answer.
  auto opt = [](const std::optional<std::string>& s) -> nlohmann::ordered_json {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["ok"] = ok;
  j["root"] = opt(root);
  j["error"] = opt(error);
  j["ocrmypdf"] = opt(ocrmypdf);
  j["tesseract"] = opt(tesseract);
  j["languages"] = languages;
  j["supportsSuspend"] = supportsSuspend;
  return j;
}

}  // namespace keslo
