// Commands whose bodies belong to subsystems that are not built yet: matters and restoring,
// the OCR-engine and name-model downloads, updates and usage data. Each reads its states and
// arguments exactly as its finished body will, so that a call that is refused today is refused
// the same way later; then it says plainly that the feature is not in this version yet. None of
// them pretends to succeed. The redaction report's body is finished and stays here, inline: it
// runs on the window's thread and writes one small file.
#include "lib/app_config.h"
#include "lib/command_support.h"
#include "lib/engines.h"
#include "redact/file_log.h"
#include "redact/report_file.h"
#include "report/redaction_log_pdf.h"
#include "runtime/app_runtime.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {

namespace {

Result<Json> not_built(const char* feature, const char* verb = "isn't") {
  return error(std::string(feature) + " " + verb + " built into this version yet.");
}

// A build that ships its runtime has no OCR engine to fetch.
Result<Json> ocr_engine_install() {
  if (!pin()) return error("This version of the app includes its OCR engine");
  return not_built("Installing the OCR engine");
}

}  // namespace

void register_later_commands(Dispatcher& d, App& app) {
  d.add_inline("save_redaction_report", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(ids, args.job_ids("ids"));
    KESLO_TAKE(path, args.text("path"));
    KESLO_TAKE(when, args.text("when"));
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    // The engine's lock is held only inside get_snapshot; building and writing come after it.
    const nlohmann::json snapshot = engine->get_snapshot();
    std::vector<FileLog> logs;
    RedactionLogWalk walk(snapshot, ids);
    while (auto log = next_redaction_log(walk)) logs.push_back(std::move(*log));
    if (logs.empty()) return error("None of these files were redacted.");
    const RedactionLogHeader header{tool == "ocr" ? "Bulk OCR" : tool == "extract" ? "Extract text" : tool,
                                    std::string(app_config().version), when};
    if (Status saved = save_report_file(path, build_redaction_log(header, logs)); !saved) {
      return error(saved.error());
    }
    return Json(static_cast<std::uint64_t>(logs.size()));
  });

  d.add_async("download_runtime", [](const Args&) -> Result<Json> { return ocr_engine_install(); });
  d.add_async("import_runtime", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    return ocr_engine_install();
  });

  d.add_async("download_name_model", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(rt, managed_state<AppRuntime>(app, args, "rt"));
    return not_built("Downloading the name model");
  });

  d.add_async("check_update", [](const Args&) -> Result<Json> { return not_built("Checking for updates"); });
  d.add_async("install_update", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    return not_built("Installing updates");
  });

  d.add_inline("analytics_status", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(shared, managed_state<Shared>(app, args, "shared"));
    return not_built("Usage data");
  });
  d.add_inline("set_analytics", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(shared, managed_state<Shared>(app, args, "shared"));
    KESLO_TAKE(enabled, args.boolean("enabled"));
    return not_built("Usage data");
  });

  d.add_async("matters_list", [](const Args&) -> Result<Json> { return not_built("Saved matters", "aren't"); });
  d.add_async("matter_create", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(name, args.text("name"));
    return not_built("Saved matters", "aren't");
  });
  d.add_async("matter_forget", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(id, args.text("id"));
    return not_built("Saved matters", "aren't");
  });
  d.add_async("restore_text", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(text, args.text("text"));
    KESLO_TAKE(matter, args.text_or_null("matter"));
    return not_built("Restoring coded text");
  });
  d.add_async("restore_save", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    KESLO_TAKE(text, args.text("text"));
    return not_built("Restoring coded text");
  });
}

}  // namespace keslo
