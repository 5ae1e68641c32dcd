// Commands of the later subsystems: the downloads, the matters, restoring and the redaction
// report. The downloads and the matter and restore commands run on threads of their own (they
// read files and may wait for the keychain); the redaction report's body stays inline: it runs
// on the window's thread and writes one small file.
#include "lib/app_config.h"
#include "lib/command_support.h"
#include "lib/downloads.h"
#include "lib/engines.h"
#include "name_model/download.h"
#include "round_trip/matter_store.h"
#include "round_trip/restore.h"
#include "redact/file_log.h"
#include "redact/report_file.h"
#include "report/redaction_log_pdf.h"
#include "runtime/app_runtime.h"
#include "runtime_download/install.h"

namespace keslo {

namespace {

Result<Json> null_or_error(const Status& status) {
  if (!status) return error(status.error());
  return Json();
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

  d.add_async("download_runtime", [&app](const Args&) -> Result<Json> {
    return null_or_error(install_runtime(app_link(app), std::nullopt));
  });
  d.add_async("import_runtime", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    return null_or_error(install_runtime(app_link(app), std::filesystem::path(path)));
  });

  d.add_async("download_name_model", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(rt, managed_state<AppRuntime>(app, args, "rt"));
    return null_or_error(download_name_model(app_link(app), this_build_name_model()));
  });

  d.add_async("matters_list", [](const Args&) -> Result<Json> {
    KESLO_TAKE(listed, list_matters());
    Json list = Json::array();
    for (const MatterSummary& summary : listed) list.push_back(summary.to_value());
    return list;
  });
  d.add_async("matter_create", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(name, args.text("name"));
    KESLO_TAKE(made, create_matter(name));
    return Json(made.to_value());
  });
  d.add_async("matter_forget", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(id, args.text("id"));
    if (Status forgotten = forget_matter(id); !forgotten) return error(forgotten.error());
    return Json(nullptr);
  });
  d.add_async("restore_text", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(text, args.text("text"));
    KESLO_TAKE(matter, args.text_or_null("matter"));
    KESLO_TAKE(restored, restore_codes(text, matter));
    return Json(restored.to_value());
  });
  d.add_async("restore_save", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    KESLO_TAKE(text, args.text("text"));
    if (Status saved = save_restored_text(path, text); !saved) return error(saved.error());
    return Json(nullptr);
  });
}

}  // namespace keslo
