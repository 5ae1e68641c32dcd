#pragma once
// Start-up: the folders, the worker runtime, the shared handles and the five engines, in the
// order the app needs them. Every step absorbs its own failure: start-up never fails and shows
// nothing; a missing runtime surfaces later as the sentence the engines hold.

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/tool_hooks.h"
#include "lib/engines.h"
#include "model/result.h"
#include "model/tool_id.h"
#include "runtime/worker_runtime.h"
#include "shared/shared.h"

namespace keslo {

// The application data folder: the shell's, else "keslo-pdf-tools" in the temporary folder.
// That fallback is used only while it is a real folder of ours; otherwise a fresh private
// folder is made beside it, so that another user's folder is never written into.
std::filesystem::path app_data_folder(const Result<std::filesystem::path>& from_shell);

// Creates the folder (and its parents) and makes it private: it holds the user's words.
void make_private_folder(const std::filesystem::path& folder);

// Leftover partial downloads in the OCR-engine folder: entries whose extension is exactly
// "part" (a name that only starts with "." has none), removed as folders or files.
void remove_partial_downloads(const std::filesystem::path& runtime_folder);

// The name model's staging folder ("name-model.part" beside the folder), removed only when it
// is a real folder.
void remove_name_model_staging(const std::filesystem::path& name_model_folder);

// How the engine phase builds a tool's hooks and its channel to the page.
struct EnginePhaseParts {
  std::function<std::unique_ptr<ToolHooks>(ToolId)> hooks_for;
  std::function<std::unique_ptr<EventSink>(ToolId)> sink_for;
  std::function<void(Engine&)> before_tasks;  // tests: adjust an engine before its threads run
  unsigned cpu_count = online_cpu_count();
};

// For each tool in order: its queue file read (passed over when missing or broken), leftover
// workers stopped and their partials deleted, originals that a crash left set aside by a
// replace-mode commit put back, its engine built from what was stored, its
// waiter registered, its scheduler then its emitter started. The queue files are not written.
std::shared_ptr<Engines> build_engines(const std::filesystem::path& data_folder, const Shared& shared,
                                       const RuntimeStatus& runtime, const EnginePhaseParts& parts);

}  // namespace keslo
