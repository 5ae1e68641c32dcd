#pragma once
// What the application sees of its web-view shell: commands from the page, events to it,
// the managed-state store, close and exit requests that a handler can hold back, and the
// few desktop services the commands use. No toolkit type appears here; the window shell
// and the stdio shell of keslo-headless both implement this.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/json_text.h"
#include "model/result.h"
#include "platform/shell/state_store.h"

namespace keslo::shell {

using Json = nlohmann::ordered_json;

// Answers one command call exactly once, from any thread. Copies share the call; the first
// answer wins and later ones are dropped. A call whose last copy goes away unanswered is
// rejected, so that no promise on the page waits forever.
class Responder {
 public:
  class Channel {
   public:
    virtual ~Channel() = default;
    virtual void resolve(Json value) = 0;
    // An answer already written as JSON text (a snapshot of thousands of jobs), sent as it is.
    // Channels that keep values read it back.
    virtual void resolve(JsonText value) { resolve(Json::parse(value.text, nullptr, false)); }
    virtual void reject(std::string sentence) = 0;
  };

  explicit Responder(std::shared_ptr<Channel> channel)
      : call_(std::make_shared<Call>(std::move(channel))) {}

  void resolve(Json value) const {
    if (!call_->answered.exchange(true)) call_->channel->resolve(std::move(value));
  }
  void resolve(JsonText value) const {
    if (!call_->answered.exchange(true)) call_->channel->resolve(std::move(value));
  }
  void reject(std::string sentence) const {
    if (!call_->answered.exchange(true)) call_->channel->reject(std::move(sentence));
  }

 private:
  struct Call {
    explicit Call(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
    ~Call() {
      if (!answered.exchange(true)) channel->reject("The command ended without an answer.");
    }
    std::shared_ptr<Channel> channel;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<Call> call_;
};

// One command from the page: its exact name, its JSON arguments (an object) and the
// channel through which it is answered.
struct CommandCall {
  std::string name;
  Json args;
  Responder reply;
};

// A request to close the window. A handler that calls hold() keeps the window open.
struct CloseRequest {
  bool held = false;
  void hold() { held = true; }
};

// A run event. An exit request carries the exit code it asks for, or none when the shell
// raises it because the last window has closed; a handler may hold it back. The final exit
// is delivered once, when the event loop ends, and cannot be held.
struct RunEvent {
  enum class Kind { exit_requested, exit };
  Kind kind;
  std::optional<int> code;
  bool held = false;
  void hold() {
    if (kind == Kind::exit_requested) held = true;
  }
};

// The hooks the application registers. All of them are called on the main thread.
struct Hooks {
  // Runs once, right after the window has been created and before any command is handled.
  std::function<void()> setup;
  // Every command of the page; false when the name is not a command of the application,
  // and the shell then rejects the call itself.
  std::function<bool(CommandCall&)> invoke;
  std::function<void(CloseRequest&)> on_window_event;
  std::function<void(RunEvent&)> on_run_event;
};

struct ServedAsset {
  std::string content_type;
  std::string bytes;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string entry;  // the page's path on the app's origin, as "index.html"
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// The compiled-in application context the shell is built with.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::string content_security_policy;
  // A path of the app's origin ("/index.html") → the decompressed asset, or nothing.
  std::function<std::optional<ServedAsset>(std::string_view path)> find_asset;
};

enum class Attention { informational, critical };

class Shell {
 public:
  virtual ~Shell() = default;
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  StateStore& state() { return state_; }
  virtual const Context& context() const = 0;

  // Runs the application: creates the window, calls the setup hook, runs the event loop,
  // delivers the final exit and returns the loop's exit code. Main thread only, once.
  virtual int run(Hooks hooks) = 0;

  // Sends an event to the page, from any thread, without blocking. Events reach the page
  // in the order they were emitted; one the page does not listen for is lost.
  virtual void emit(std::string_view event, Json payload) = 0;
  // The same with a payload already written as compact JSON text, which goes to the page as
  // it is. Shells that keep values read it back.
  virtual void emit(std::string_view event, JsonText payload) {
    emit(event, Json::parse(payload.text, nullptr, false));
  }

  // Asks for the user's attention; nothing happens when the window is gone. Any thread.
  virtual void request_attention(Attention kind) = 0;

  // Asks the event loop to end with `code`: an exit request with an exit code. Any thread.
  virtual void exit(int code) = 0;

  // Relaunches the application and ends this process at once, without the final exit.
  [[noreturn]] virtual void restart() = 0;

  // Asks the event loop to end like exit(), and relaunches the application once the final exit
  // has run, instead of returning from run(). Any thread.
  virtual void exit_and_relaunch() = 0;

  // Opens a path with the application the system assigns to it; shows an item selected in
  // the file manager. The sentence is the system's own error text.
  virtual Status open_path(const std::string& path) = 0;
  virtual Status reveal_path(const std::string& path) = 0;

  // Native dialogs. They never block: `done` is called later on the main thread.
  //   open:    {multiple, directory, filters: [{name, extensions}], title} → null, a path or a list
  //   save:    {defaultPath, filters, title} → null or a path
  //   confirm: {title, message, kind, okLabel, cancelLabel} → true only for ok
  //   message: {title, message, kind} → null once dismissed
  virtual void open_dialog(const Json& options, std::function<void(Json)> done) = 0;
  virtual void save_dialog(const Json& options, std::function<void(Json)> done) = 0;
  virtual void confirm_dialog(const Json& options, std::function<void(bool)> done) = 0;
  virtual void message_dialog(const Json& options, std::function<void()> done) = 0;

  // The application data folder (per user, named by the identifier), the local data folder
  // and the folder of the resources shipped beside the executable.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual Result<std::filesystem::path> app_local_data_dir() const = 0;
  virtual Result<std::filesystem::path> resource_dir() const = 0;

  // The running executable as resolved when the process started (empty when it could not be
  // read). It stays the same when an update replaces the folder it lies in.
  virtual std::filesystem::path executable() const = 0;

 private:
  StateStore state_;
};

}  // namespace keslo::shell
