// The page's commands whose bodies live here: the queue commands of the tool engines, the
// merge-group commands, page ranges and counts, the status records of the OCR engine and
// the name model, the cancel flags, removing the name model, the opener, quit and restart.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/command_support.h"
#include "lib/engines.h"
#include "lib/page_counts.h"
#include "lib/quit.h"
#include "model/job.h"
#include "model/page_ranges.h"
#include "name_model/download_flags.h"
#include "name_model/name_model.h"
#include "runtime/app_runtime.h"
#include "runtime/runtime_info.h"
#include "runtime_download/download_flags.h"
#include "runtime_download/ocr_engine.h"

namespace keslo {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> as_paths(const std::vector<std::string>& texts) {
  return std::vector<fs::path>(texts.begin(), texts.end());
}

// Makes a command's answer of an operation that yields no value: the failure text becomes the
// rejection, and success an empty Json.
Result<Json> answer(const Status& status) {
  if (!status) return error(status.error());
  return Json();
}

// The engine named by the call's "tool".
Result<std::shared_ptr<ToolEngine>> tool_engine(App& app, const Args& args) {
  // KESLO_TAKE returns from the enclosing function at the first failure, so the order of these
  // lines decides which error the page sees when several things are wrong.
  KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
  KESLO_TAKE(tool, args.text("tool"));
  return engines->engine_for_tool(tool);
}

// The queue commands that take only the tool: one engine operation each.
using ToolOperation = std::function<Result<Json>(ToolEngine&)>;

// The handler keeps `app` by reference. That holds because the dispatcher storing it is itself a
// member of App.
void add_tool_command(Dispatcher& d, App& app, const char* name, ToolOperation op) {
  d.add_inline(name, [&app, op = std::move(op)](const Args& args) -> Result<Json> {
    KESLO_TAKE(engine, tool_engine(app, args));
    return op(*engine);
  });
}

// The queue commands that take the tool and a list of job ids.
using IdsOperation = void (ToolEngine::*)(const std::vector<std::uint64_t>&);

// The operations return nothing, so the page gets the same empty answer whatever the engine did
// with the ids. The id list is read before the engine is looked up, so a malformed list is
// reported ahead of a tool that has no engine.
void add_ids_command(Dispatcher& d, App& app, const char* name, IdsOperation op) {
  d.add_inline(name, [&app, op](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(ids, args.job_ids("ids"));
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    ((*engine).*op)(ids);
    return Json();
  });
}

Result<std::vector<JobStatus>> read_statuses(const Args& args) {
  KESLO_TAKE(value, args.value("statuses"));
  auto statuses = parse_status_list(nlohmann::json(value));
  // The parser knows nothing of the call, so its message goes through args.invalid together with
  // the argument's name.
  if (!statuses) return args.invalid("statuses", statuses.error());
  return statuses;
}

Json runtime_setup_status() {
  const auto& entry = load_runtime_manifest();
  // A download is needed only if the manifest has an entry, no runtime is present and
  // VRM_RUNTIME_DIR is unset. The variable counts as set even when it is empty.
  const bool needed = entry && !runtime_present() && std::getenv("VRM_RUNTIME_DIR") == nullptr;
  Json status = Json::object();
  status["needed"] = needed;
  status["downloading"] = runtime_downloading.load();
  status["sizeBytes"] = entry ? entry->size : std::uint64_t{0};
  status["url"] = entry ? Json(entry->url) : Json();
  // Read once, so that the test and the reported text come from the same reading.
  auto last = runtime_last_error.get();
  status["error"] = last ? Json(*last) : Json();
  return status;
}

Json name_model_status() {
  Json status = Json::object();
  status["installed"] = name_model_installed();
  status["downloading"] = name_model_downloading.load();
  status["sizeBytes"] = kNameModelTotalBytes;
  return status;
}

// Removes the name model's folder, whatever it holds; a link standing in its place goes
// itself, its target stays.
Result<Json> remove_name_model(const Engines& engines) {
  // Comes before any look at the disk, so the folder is left untouched while an engine reports
  // work in flight.
  if (engines.any_busy()) return error("Wait until no files are being processed");
  const auto folder = name_model_folder();
  if (!folder) return Json();
  struct stat st {};
  // stat follows links, so `st` describes what the folder's path leads to. A folder that does not
  // exist is a success: there is nothing to remove.
  if (::stat(folder->c_str(), &st) != 0) return Json();
  struct stat link {};
  // lstat looks at the entry itself. This has to be settled before remove_all, since unlink takes
  // away just the link and leaves the folder behind it alone.
  if (::lstat(folder->c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (::unlink(folder->c_str()) != 0) return error(std::strerror(errno));
    return Json();
  }
  // Reached only when the path is not a link; a plain file in the folder's place is refused, not
  // deleted.
  if (!S_ISDIR(st.st_mode)) return error(std::strerror(ENOTDIR));
  std::error_code ec;
  // The error_code overload reports failure without throwing. Entries deleted before the failure
  // stay deleted.
  fs::remove_all(*folder, ec);
  if (ec) return error(ec.message());
  return Json();
}

}  // namespace

void register_commands(Dispatcher& d, App& app) {
  install_quit_rules(app);

  // --- queue commands of one tool ---
  // Answered on the main thread like the other queue commands; the engine's text of thousands of
  // jobs goes to the page as it is.
  d.add_deferred("get_snapshot", [&app](const Args& args, shell::Responder reply) {
    // Written out by hand because KESLO_TAKE returns an Error, while this body returns nothing and
    // answers through `reply`. Each path answers exactly once.
    auto engine = tool_engine(app, args);
    if (!engine) return reply.reject(engine.error());
    reply.resolve((*engine)->snapshot_text());
  });
  d.add_async("add_paths", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(paths, args.texts("paths"));
    // Looked up last, so a missing or malformed argument is reported before a tool without an
    // engine.
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    const AddResult added = engine->add_paths(as_paths(paths));
    Json result = Json::object();
    result["added"] = added.added;
    result["duplicates"] = added.duplicates;
    result["ignored"] = added.ignored;
    return result;
  });
  d.add_inline("set_settings", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(settings, args.value("settings"));
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    return answer(engine->set_settings(nlohmann::json(settings)));
  });
  // Unlike pause and stop, start can fail, and its reason is passed to the page as the rejection.
  add_tool_command(d, app, "start", [](ToolEngine& e) { return answer(e.start()); });
  add_tool_command(d, app, "pause", [](ToolEngine& e) -> Result<Json> {
    e.pause();
    return Json();
  });
  add_tool_command(d, app, "stop", [](ToolEngine& e) -> Result<Json> {
    e.stop();
    return Json();
  });
  add_ids_command(d, app, "cancel_jobs", &ToolEngine::cancel_jobs);
  add_ids_command(d, app, "retry_jobs", &ToolEngine::retry_jobs);
  add_tool_command(d, app, "retry_failed", [](ToolEngine& e) -> Result<Json> {
    e.retry_failed();
    return Json();
  });
  add_ids_command(d, app, "remove_jobs", &ToolEngine::remove_jobs);
  add_ids_command(d, app, "prioritize_jobs", &ToolEngine::prioritize_jobs);
  d.add_inline("clear_jobs", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(statuses, read_statuses(args));
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    engine->clear_jobs(statuses);
    return Json();
  });
  d.add_inline("job_log", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(tool, args.text("tool"));
    KESLO_TAKE(id, args.job_id("id"));
    KESLO_TAKE(engine, engines->engine_for_tool(tool));
    // Begins as an array so that a job without log lines answers with an empty list, not an empty
    // value.
    Json lines = Json::array();
    for (auto& line : engine->job_log(id)) lines.push_back(std::move(line));
    return lines;
  });
  d.add_inline("is_busy", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    // Asks all engines together; the command takes no tool.
    return Json(engines->any_busy());
  });

  // --- merge groups: always the merge engine, whatever `tool` says ---
  d.add_inline("merge_reorder", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(group, args.job_id("groupId"));
    KESLO_TAKE(inputs, args.texts("inputs"));
    KESLO_TAKE(engine, engines->engine_for_tool("merge"));
    return answer(engine->merge_reorder(group, as_paths(inputs)));
  });
  d.add_inline("merge_move", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(from, args.job_id("fromGroup"));
    // Null is accepted here and handed on to the engine as it is, while fromGroup must be a job
    // id.
    KESLO_TAKE(to, args.job_id_or_null("toGroup"));
    KESLO_TAKE(paths, args.texts("paths"));
    KESLO_TAKE(engine, engines->engine_for_tool("merge"));
    return answer(engine->merge_move(from, to, as_paths(paths)));
  });
  d.add_inline("merge_set_output", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    KESLO_TAKE(group, args.job_id("groupId"));
    KESLO_TAKE(path, args.text_or_null("path"));
    KESLO_TAKE(engine, engines->engine_for_tool("merge"));
    // Stays empty when the page sends null, so the engine can tell "no path chosen" from a path.
    std::optional<fs::path> target;
    if (path) target = fs::path(*path);
    return answer(engine->merge_set_output(group, target));
  });

  // --- pages ---
  d.add_async("page_counts", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(rt, managed_state<AppRuntime>(app, args, "rt"));
    KESLO_TAKE(paths, args.texts("paths"));
    // The runtime is asked for only after the arguments have been read; without one the whole call
    // is rejected, not answered with empty counts.
    const RuntimeStatus runtime = rt->get();
    if (!runtime) return error(runtime.error());
    KESLO_TAKE(counts, count_pages(*runtime, paths));
    Json list = Json::array();
    // A file without a count keeps its place as an empty entry, so counts of 3, none and 7 give
    // [3, null, 7] and the page can match them by position.
    for (const auto& count : counts) list.push_back(count ? Json(*count) : Json());
    return list;
  });
  d.add_inline("validate_ranges", [](const Args& args) -> Result<Json> {
    KESLO_TAKE(ranges, args.text("ranges"));
    KESLO_TAKE(parsed, parse_page_ranges(ranges));
    // The answer is the number of entries the parser returned; the ranges themselves are not sent
    // back.
    return Json(parsed.size());
  });

  // --- the opener ---
  d.add_inline("open_path", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    return answer(app.shell().open_path(path));
  });
  d.add_inline("reveal_path", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(path, args.text("path"));
    std::error_code ec;
    // canonical resolves links and relative parts and fails for a path that does not exist, so
    // such a path is rejected before the shell is asked. open_path above passes its text on
    // unchanged.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return error(ec.message());
    return answer(app.shell().reveal_path(canonical.string()));
  });

  // --- quit and restart ---
  d.add_inline("quit_app", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    quit_app(app, *engines);
    return Json();
  });
  d.add_inline("restart_app", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    // restart_app must not return: no result follows it, and running off the end of this body
    // would be undefined.
    restart_app(app, *engines);
  });

  // --- the worker runtime and the OCR engine ---
  d.add_async("runtime_info", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(rt, managed_state<AppRuntime>(app, args, "rt"));
    return Json(runtime_info(*rt).to_json());
  });
  d.add_inline("runtime_setup_status", [](const Args&) -> Result<Json> { return runtime_setup_status(); });
  d.add_inline("cancel_runtime_download", [](const Args&) -> Result<Json> {
    // Only raises the flag and answers at once, so the answer does not mean that the download has
    // stopped. The page can follow that through "downloading" in runtime_setup_status.
    runtime_cancel.store(true, std::memory_order_release);
    return Json();
  });

  // --- the name model ---
  d.add_inline("name_model_status", [](const Args&) -> Result<Json> { return name_model_status(); });
  d.add_inline("cancel_name_model", [](const Args&) -> Result<Json> {
    // Works like the runtime's cancel command but on a flag of its own, so stopping one download
    // leaves the other running.
    name_model_cancel.store(true, std::memory_order_release);
    return Json();
  });
  d.add_inline("remove_name_model", [&app](const Args& args) -> Result<Json> {
    KESLO_TAKE(engines, managed_state<Engines>(app, args, "engines"));
    // The engines are passed along only for the busy test at the start of the removal.
    return remove_name_model(*engines);
  });

  // These add their commands to the same dispatcher, so the one register_commands call in run
  // covers them as well.
  register_usage_commands(d, app);
  register_later_commands(d, app);
  register_update_commands(d, app);
}

}  // namespace keslo
