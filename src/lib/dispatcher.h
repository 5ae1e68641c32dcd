#pragma once
// The command dispatcher: the page's commands by exact name, their JSON arguments read by
// key, and bodies that answer at once on the main thread or later from a task.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/result.h"
#include "platform/shell/shell.h"

namespace keslo {

using shell::Json;

// The JSON arguments of one call. Every reader fails with the dispatcher's own sentence,
// which names the argument and the command; an argument "or null" may also be absent.
class Args {
 public:
  Args(std::string command, Json args) : command_(std::move(command)), args_(std::move(args)) {}

  const std::string& command() const { return command_; }
  const Json& json() const { return args_; }

  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> text_or_null(const char* key) const;
  Result<std::vector<std::string>> texts(const char* key) const;
  Result<bool> boolean(const char* key) const;
  // A job id: a JSON number that is a non-negative integer.
  Result<std::uint64_t> job_id(const char* key) const;
  Result<std::optional<std::uint64_t>> job_id_or_null(const char* key) const;
  Result<std::vector<std::uint64_t>> job_ids(const char* key) const;
  // Any JSON value; absent fails.
  Result<Json> value(const char* key) const;

  // The sentence for an argument that cannot be read.
  Error invalid(const char* key, const std::string& why) const;

 private:
  const Json* find(const char* key) const;
  std::string command_;
  Json args_;
};

// A command body: the call's value (JSON null for nothing), or the one sentence that
// rejects it, passed to the page unchanged.
using CommandBody = std::function<Result<Json>(const Args&)>;
// A body that answers the call itself, now or later (for example after a dialog).
using DeferredBody = std::function<void(const Args&, shell::Responder)>;

class Dispatcher {
 public:
  // Runs at once, on the main thread, inside the dispatcher.
  void add_inline(std::string name, CommandBody body);
  // Runs on a task of its own; the dispatcher returns at once and the task answers.
  void add_async(std::string name, CommandBody body);
  void add_deferred(std::string name, DeferredBody body);

  bool has(std::string_view name) const;

  // The shell's command handler. False, without answering, for a name that is no command.
  bool handle(shell::CommandCall& call) const;

 private:
  enum class Mode { inline_body, async_body, deferred_body };
  struct Entry {
    Mode mode;
    CommandBody body;
    DeferredBody deferred;
  };
  std::unordered_map<std::string, Entry> commands_;  // filled before the loop runs
};

}  // namespace keslo
