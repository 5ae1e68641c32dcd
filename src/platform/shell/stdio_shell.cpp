/*
 * Drives the application over text lines: a detached thread cuts standard input into lines and
 * posts each to the main thread, where handle_line parses it. A "cmd" line goes to dispatch with a
 * LineChannel that answers under the same id; a "shell" line plays the part of the window system
 * and calls the close and exit steps of LoopShell. All output, from whichever thread, ends in
 * write_line, which holds out_mutex_ and drops everything after the line marked last.
 */
#include "platform/shell/stdio_shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/shell/loop_shell.h"
#include "platform/shell/process.h"

namespace keslo::shell {

namespace {

// Compact output escapes newlines inside strings, so a value stays on one line. Invalid UTF-8 is
// replaced, where the default handler would throw.
std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_line(const Json& value) { return to_text(value) + "\n"; }

class StdioShell final : public LoopShell {
 public:
  StdioShell(Context context, int out_fd, StdioShellOptions options)
      : LoopShell(std::move(context)), out_fd_(out_fd), options_(options) {}

  void emit(std::string_view event, Json payload) override {
    write({{"event", std::string(event)}, {"payload", std::move(payload)}});
  }
  // Splices the payload in unparsed: event "a" with text {"n":1} gives
  // {"event":"a","payload":{"n":1}}. The text must be one complete JSON value without raw
  // newlines, or the reader's line framing breaks.
  void emit(std::string_view event, JsonText payload) override {
    std::string line = "{\"event\":" + to_text(Json(std::string(event))) + ",\"payload\":";
    line += payload.text;
    line += "}\n";
    write_line(line);
  }

  // window_open_ belongs to the main thread, so a call from another thread posts the check there.
  // Without an open window nothing is written.
  void request_attention(Attention kind) override {
    auto ask = [this, kind] {
      if (window_open_) {
        write({{"shell", "attention"},
               {"kind", kind == Attention::critical ? "critical" : "informational"}});
      }
    };
    if (on_main_thread()) {
      ask();
    } else {
      post(ask);
    }
  }

  [[noreturn]] void restart() override {
    // Marked as last, so a command thread still running can add nothing behind it.
    write({{"shell", "restart"}}, true);
    end_process(0);
  }

  // Only tells the reader about the path. The default Status comes back even if the output is
  // already closed, since write reports nothing.
  Status open_path(const std::string& path) override {
    write({{"shell", "open"}, {"path", path}});
    return {};
  }
  Status reveal_path(const std::string& path) override {
    write({{"shell", "reveal"}, {"path", path}});
    return {};
  }

  // No one can answer a dialog here: every one is dismissed.
  void open_dialog(const Json&, std::function<void(Json)> done) override {
    // Posted, not called in place, so `done` does not run inside the caller's own call.
    post([done = std::move(done)] { done(nullptr); });
  }
  void save_dialog(const Json&, std::function<void(Json)> done) override {
    post([done = std::move(done)] { done(nullptr); });
  }
  void confirm_dialog(const Json&, std::function<void(bool)> done) override {
    post([done = std::move(done)] { done(false); });
  }
  void message_dialog(const Json&, std::function<void()> done) override {
    post([done = std::move(done)] { done(); });
  }

 protected:
  Status create_window() override {
    // Set before the reader starts, so a "close" line finds the window open. The thread uses a
    // bare `this`, so the shell must outlive it.
    window_open_ = true;
    // Lines read before setup has returned wait in the main queue until after it.
    std::thread([this] { read_input(); }).detach();
    return {};
  }

  void setup_returned() override { write({{"shell", "ready"}}); }

  void final_exit_delivered(int code) override { write({{"shell", "exit"}, {"code", code}}, true); }

  [[noreturn]] void relaunch_after_final_exit() override {
    write({{"shell", "restart"}}, true);
    if (options_.relaunch) relaunch_and_end(out_fd_);
    end_process(0);
  }

 private:
  // Holds its own copy of the id, because a command may answer long after handle_line has returned
  // and from another thread. It refers to the shell without owning it.
  class LineChannel final : public Responder::Channel {
   public:
    LineChannel(StdioShell& shell, Json id) : shell_(shell), id_(std::move(id)) {}
    void resolve(Json value) override { shell_.write({{"id", id_}, {"ok", std::move(value)}}); }
    void resolve(JsonText value) override {
      std::string line = "{\"id\":" + to_text(id_) + ",\"ok\":";
      line += value.text;
      line += "}\n";
      shell_.write_line(line);
    }
    void reject(std::string sentence) override {
      shell_.write({{"id", id_}, {"err", std::move(sentence)}});
    }

   private:
    StdioShell& shell_;
    Json id_;
  };

  // Runs on the reader thread and touches no main-thread state; work leaves it only through post.
  // `pending` carries an unfinished line over to the next read: "ab\ncd" posts "ab", erases three
  // bytes and keeps "cd" until its newline arrives.
  void read_input() {
    std::string pending;
    char buffer[65536];
    while (true) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of input and a read error are treated alike: both lead to the quit below.
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        post([this, line = pending.substr(0, end)] { handle_line(line); });
        pending.erase(0, end + 1);
      }
    }
    // A final line without a newline still counts. The quit is posted after it, so lines already
    // read are queued ahead of the quit.
    if (!pending.empty()) post([this, line = pending] { handle_line(line); });
    post([this] { quit_now(); });
  }

  void handle_line(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    // Parsing without exceptions turns malformed text into a discarded value, which is no object
    // either. Such a line goes to stderr, as there is no id to answer under.
    Json message = Json::parse(line, nullptr, false);
    if (!message.is_object()) {
      std::fprintf(stderr, "keslo-headless: not a JSON object: %s\n", line.c_str());
      return;
    }
    // A message without an id is still answered, with a null id.
    Json id = message.contains("id") ? message["id"] : Json();
    auto answer_error = [&](const std::string& text) {
      write({{"id", id}, {"err", text}});
    };

    if (message.contains("cmd")) {
      if (!message["cmd"].is_string()) return answer_error("cmd must be a text");
      // Missing and null args both become an empty object; other types reach the command
      // unchanged.
      Json args = message.contains("args") ? message["args"] : Json::object();
      if (args.is_null()) args = Json::object();
      CommandCall call{message["cmd"].get<std::string>(), std::move(args),
                       Responder(std::make_shared<LineChannel>(*this, id))};
      dispatch(call);
      return;
    }

    if (!message.contains("shell") || !message["shell"].is_string()) {
      return answer_error("Expected cmd or shell");
    }
    const std::string action = message["shell"].get<std::string>();
    if (action == "close") {
      // With no window left to close, this answers at once and runs none of the closing steps.
      if (!window_open_) return write({{"id", id}, {"ok", {{"held", false}}}});
      bool held = close_requested();
      write({{"id", id}, {"ok", {{"held", held}}}});
      // Cleared before window_gone(), so an attention request made during that call writes
      // nothing. The reader sees the answer to "close" first and the exit_request line after it.
      if (!held) {
        window_open_ = false;
        bool exit_held = window_gone();
        write({{"shell", "exit_request"}, {"held", exit_held}});
      }
    } else if (action == "exit_request") {
      // Absent and null both mean no code. A value such as 1.5 or "1" is refused before
      // exit_requested is reached.
      std::optional<int> code;
      if (message.contains("code") && message["code"].is_number_integer()) {
        code = message["code"].get<int>();
      } else if (message.contains("code") && !message["code"].is_null()) {
        return answer_error("code must be null or an integer");
      }
      bool held = exit_requested(code);
      write({{"id", id}, {"ok", {{"held", held}}}});
    } else if (action == "menu_quit") {
      quit_now();
    } else {
      answer_error("Unknown shell action: " + action);
    }
  }

  // `last`: nothing is written after this line. An async command may still answer from its
  // own thread while the process ends, and a reader takes the exit line as the end.
  void write(const Json& value, bool last = false) { write_line(to_line(value), last); }

  void write_line(const std::string& text, bool last = false) {
    std::lock_guard lock(out_mutex_);
    if (closed_) return;
    // Cannot reopen the output, because a closed one has returned above. The closing line itself
    // still goes out below.
    closed_ = last;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      // A pipe may take only part of a line: of 100 bytes, a write of 60 leaves 40 for the next
      // turn. The lock is held throughout, so the rest follows directly.
      ssize_t n = ::write(out_fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the reader has gone; nothing more can be said
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  int out_fd_;
  StdioShellOptions options_;
  // Guards writes to out_fd_, so that lines from different threads never interleave.
  std::mutex out_mutex_;
  bool closed_ = false;  // guarded by out_mutex_
  bool window_open_ = false;  // main thread only
};

}  // namespace

std::unique_ptr<Shell> make_stdio_shell(Context context, int out_fd, StdioShellOptions options) {
  return std::make_unique<StdioShell>(std::move(context), out_fd, options);
}

}  // namespace keslo::shell
