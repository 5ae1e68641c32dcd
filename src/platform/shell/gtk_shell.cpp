/*
 * Shows the application's page in a WebKitGTK view and carries traffic between the two. Assets are
 * served under the app: scheme; page calls arrive in on_message(), which passes them to dispatch()
 * or handle_shell_call() and answers through a ReplyChannel; events go the other way through
 * deliver(). Replies and emitted events share one queue of main-thread tasks, which keeps them in
 * order. create_window() connects the handlers before it loads the page. window_ and view_ turn
 * null on destruction, so queued tasks test them before use. make_gtk_shell() has to initialise
 * GTK before a window is built.
 */
#include "platform/shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <clocale>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/shell/bridge_js.h"
#include "platform/shell/loop_shell.h"
#include "platform/shell/opener.h"
#include "platform/shell/process.h"
#include "platform/shell/single_instance.h"

namespace keslo::shell {

namespace {

constexpr const char* kScheme = "app";
// The checks against this append a slash, so a longer host name that merely begins with
// "localhost" does not pass as the app's own page.
constexpr const char* kOrigin = "app://localhost";
// Must stay equal to the detail after "::" in the script-message signal connected in
// create_window(), or page calls would reach no handler.
constexpr const char* kHandlerName = "keslo";

// A signal handler from a function pointer (a lambda with no captures, made one with +).
template <class F>
GCallback to_callback(F* handler) {
  // The cast drops the signature, so the compiler no longer checks it: the handler's parameters
  // and return type must match what the signal passes, or the call is undefined.
  return reinterpret_cast<GCallback>(handler);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Invalid UTF-8, which a Linux file name may hold, becomes the replacement character; the JSON
// library's default is to throw. The result is therefore valid UTF-8, as the GVariant strings in
// deliver() demand.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A GTK file pattern matches case-sensitively; "pdf" must also find "Scan.PDF".
std::string case_blind_pattern(const std::string& extension) {
  // Builds the pattern byte by byte: "pdf" gives "*.[pP][dD][fF]" and "7z" gives "*.7[zZ]". The
  // bytes of a non-ASCII letter are no letters to g_ascii_isalpha() and pass through unchanged, so
  // such letters still match case-sensitively.
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.contains("name") && f["name"].is_string()) {
      gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    }
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const Json& ext : f["extensions"]) {
        if (ext.is_string()) {
          gtk_file_filter_add_pattern(filter, case_blind_pattern(ext.get<std::string>()).c_str());
        }
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Falls back for a missing key and for a value of the wrong type alike. contains() has to come
// first, because operator[] on a const Json requires the key to exist.
std::string text_option(const Json& options, const char* key, const std::string& fallback) {
  if (options.is_object() && options.contains(key) && options[key].is_string()) {
    return options[key].get<std::string>();
  }
  return fallback;
}

bool flag_option(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) && options[key].is_boolean() &&
         options[key].get<bool>();
}

// Only drags that carry files are the shell's; text selections stay WebKit's.
bool offers_files(GdkDragContext* drag) {
  for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next) {
    char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool match = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (match) return true;
  }
  return false;
}

class GtkShell;

// Answers a page call through the script message's reply, on the main thread.
class ReplyChannel final : public Responder::Channel {
 public:
  // Takes its own references to the reply and the script context, because the answer may come long
  // after on_message() has returned.
  ReplyChannel(GtkShell& shell, WebKitScriptMessageReply* reply, JSCContext* js)
      : shell_(shell), reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~ReplyChannel() override;
  void resolve(Json value) override { send(Json{{"ok", std::move(value)}}); }
  // Splices ready-made JSON in without parsing it, so value.text must be one complete JSON value:
  // "3" gives {"ok":3}, while an empty text would give {"ok":}, which the page could not parse.
  void resolve(JsonText value) override { send_text("{\"ok\":" + value.text + "}"); }
  void reject(std::string sentence) override { send(Json{{"err", std::move(sentence)}}); }

 private:
  void send(Json envelope);
  void send_text(std::string envelope);
  GtkShell& shell_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Signal handlers and queued tasks hold a plain pointer to this object, so it must outlive the
// window, the web context and the tasks still in the queue.
class GtkShell final : public LoopShell {
 public:
  GtkShell(Context context, GtkShellOptions options)
      : LoopShell(std::move(context)), options_(std::move(options)) {}

  void emit(std::string_view event, Json payload) override {
    // The payload is turned into text on the caller's thread, so the task owns all it needs and
    // shares no data with the caller once emit() has returned.
    post([this, name = std::string(event), text = dump(payload)] { deliver(name, text); });
  }
  void emit(std::string_view event, JsonText payload) override {
    post([this, name = std::string(event), text = std::move(payload.text)] { deliver(name, text); });
  }

  void request_attention(Attention) override {
    run_on_main([this] {
      if (window_ && !gtk_window_is_active(GTK_WINDOW(window_))) {
        gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
      }
    });
  }

  [[noreturn]] void restart() override { relaunch_and_end(); }

  Status open_path(const std::string& path) override { return open_with_default_app(path); }
  Status reveal_path(const std::string& path) override { return show_in_file_manager(path); }

  void open_dialog(const Json& options, std::function<void(Json)> done) override;
  void save_dialog(const Json& options, std::function<void(Json)> done) override;
  void confirm_dialog(const Json& options, std::function<void(bool)> done) override;
  void message_dialog(const Json& options, std::function<void()> done) override;

  // Queues even when called on the main thread, unlike run_on_main(): a reply that ran at once
  // could overtake an event emitted before it.
  void post_to_main(std::function<void()> task) { post(std::move(task)); }

  void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
      task();
    } else {
      post(std::move(task));
    }
  }

 protected:
  Status create_window() override;
  [[noreturn]] void relaunch_after_final_exit() override { relaunch_and_end(); }

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  void deliver(const std::string& name, const std::string& payload_text);
  void handle_shell_call(const std::string& name, const Json& args, Responder reply);
  void files_dropped(const std::vector<std::string>& paths, int x, int y);
  bool take_scripted_answer(Json* answer);
  void connect_drag_and_drop();
#ifdef KESLO_TEST_BUILD
  void connect_automation(WebKitWebContext* web_context);
#endif

  GtkShellOptions options_;
  GtkWidget* window_ = nullptr;      // main thread only; null once destroyed
  WebKitWebView* view_ = nullptr;    // main thread only; null once destroyed
  std::deque<Json> scripted_answers_;  // test builds: answers for the next dialogs
  // True from the first drag-motion that carries files until drag-leave or the dropped data
  // arrives; it tells a drag-enter from a drag-over.
  bool in_drag_ = false;
  // True between drag-drop and the arrival of its data, so that data requested for other reasons
  // is left to WebKit.
  bool dropping_ = false;
  gint64 last_drag_over_ = 0;
};

ReplyChannel::~ReplyChannel() {
  // The last reference may be dropped on any thread; the reply is released on the main one.
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* js = js_;
  // g_idle_add_full() may be called from any thread and runs the lambda in the default main loop.
  // The pair carries this object's two references, since the object itself is gone by then.
  // Default priority keeps the release from waiting behind all other work.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
        webkit_script_message_reply_unref(pair->first);
        g_object_unref(pair->second);
        delete pair;
        return G_SOURCE_REMOVE;
      },
      new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, js), nullptr);
}

void ReplyChannel::send(Json envelope) { send_text(dump(envelope)); }

void ReplyChannel::send_text(std::string envelope) {
  // The task gets references of its own, since this channel may be destroyed before the task runs.
  // They are released at the end of the task, which therefore has to run exactly once.
  WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
  JSCContext* js = JSC_CONTEXT(g_object_ref(js_));
  // Through the same queue as the events: an event emitted before the answer reaches the
  // page before it.
  shell_.post_to_main([reply, js, text = std::move(envelope)] {
    // The value is made in the context of the calling script. The page gets the envelope as a
    // string, not as an object.
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
}

Status GtkShell::create_window() {
  const Context& ctx = context();
  auto data_dir = app_data_dir();
  WebKitWebsiteDataManager* data_manager;
  if (data_dir) {
    // The page's local storage lives in the data folder and survives restarts.
    const std::string base = (*data_dir / "webview").string();
    const std::string cache = (*data_dir / "webview-cache").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                   "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // A secure scheme is treated like https, so its content is not blocked as mixed content; a
  // CORS-enabled one can be the target of cross-origin requests. These settings and the scheme
  // handler have to be in place before the first load.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(web_context, kScheme, &GtkShell::serve_asset, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script becomes the body of a function whose TEST_BUILD argument is a literal true or
  // false. The line break before the closing brace matters: a line comment at the end of the
  // script would otherwise swallow the brace.
  const std::string bridge = std::string("(function (TEST_BUILD) {\n") + kBridgeScript + "\n})(" +
                             (options_.test_build ? "true" : "false") + ");";
  const std::string own_pages = std::string(kOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  // Injected in the top frame only, on the app's own addresses, and at document start, so the
  // page's scripts find the bridge ready when they run.
  WebKitUserScript* script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive while nothing listens for
  // it.
  g_signal_connect(content, "script-message-with-reply-received::keslo", G_CALLBACK(&GtkShell::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.test_build);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.test_build);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

#ifdef KESLO_TEST_BUILD
  if (options_.automation) connect_automation(web_context);
#endif

  // Built with g_object_new() because the context, the content manager and the automation flag can
  // be given only at construction. The view keeps its own references to the settings and the
  // content manager, so the two unrefs below leave them alive.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  // Returning TRUE suppresses the menu. Test builds keep it, and with it the inspector entry that
  // the developer extras add.
  if (!options_.test_build) {
    g_signal_connect(view_, "context-menu",
                     to_callback(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view_, "destroy", to_callback(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShell*>(self)->view_ = nullptr;
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), ctx.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), ctx.window.width, ctx.window.height);
  GdkGeometry geometry{};
  geometry.min_width = ctx.window.min_width;
  geometry.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The result of close_requested() decides: TRUE stops GTK from destroying the window, FALSE lets
  // the close go on to the destroy handler below.
  g_signal_connect(window_, "delete-event", to_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<GtkShell*>(self)->close_requested();
                   }),
                   this);
  g_signal_connect(window_, "destroy", to_callback(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkShell*>(data);
                     // Cleared before window_gone() runs, so nothing it sets off can reach the
                     // dead widget through window_.
                     self->window_ = nullptr;
                     self->window_gone();
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event", to_callback(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
                     return FALSE;
                   }),
                   nullptr);
  // Ctrl+Q is the application menu's Quit: it is never held back. Watched on the window and
  // on the view, which also gets the key events that are sent to it directly.
  auto ctrl_q = to_callback(+[](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
    // The mask test ignores further modifiers, and both key values are checked because Shift or
    // Caps Lock turns q into Q. TRUE ends the emission, so a key press handled on the window does
    // not go on to the view and ask to quit a second time.
    if ((key->state & GDK_CONTROL_MASK) && (key->keyval == GDK_KEY_q || key->keyval == GDK_KEY_Q)) {
      static_cast<GtkShell*>(self)->quit_now();
      return TRUE;
    }
    return FALSE;
  });
  g_signal_connect(window_, "key-press-event", ctrl_q, this);
  g_signal_connect(view_, "key-press-event", ctrl_q, this);
  connect_drag_and_drop();

  if (data_dir && options_.answer_later_starts) {
    // The callback only queues a task, so the window is touched on the main thread whichever
    // thread calls back. window_ is tested when the task runs, because the window may have closed
    // in the meantime.
    answer_later_starts(*data_dir, [this] {
      post([this] {
        if (options_.test_build) std::printf("keslo-shell: asked to present the window\n"), std::fflush(stdout);
        if (window_) gtk_window_present(GTK_WINDOW(window_));
      });
    });
  }

  // Loaded once the handlers are connected, because this first request already passes through
  // on_decide_policy() and serve_asset(). The slash is added here, so the entry is given without
  // one: "index.html" is requested as "/index.html".
  const std::string entry = std::string(kOrigin) + "/" + ctx.window.entry;
  webkit_web_view_load_uri(view_, entry.c_str());
  gtk_widget_show_all(window_);
  return {};
}

#ifdef KESLO_TEST_BUILD
void GtkShell::connect_automation(WebKitWebContext* web_context) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started",
                   to_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     auto* self = static_cast<GtkShell*>(data);
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, self->context().product_name.c_str());
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      to_callback(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                        // Hands out the existing view instead of making a new one,
                                        // so the session drives the real window. WebKit requires
                                        // this view to have been built as controlled by
                                        // automation.
                                        return static_cast<GtkShell*>(d)->view_;
                                      }),
                                      self);
                   }),
                   this);
}
#endif

void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const Context& ctx = self->context();
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The bare origin serves the entry page: with an entry of "index.html", "/" becomes
  // "/index.html".
  if (path.empty() || path == "/") path = "/" + ctx.window.entry;

  std::optional<ServedAsset> asset;
  if (starts_with(uri, std::string(kOrigin) + "/")) asset = ctx.find_asset(path);

  // g_bytes_new() copies the data, so the stream stays valid after asset goes out of scope, even
  // if WebKit reads it later. With no asset the body is empty and the status below is 404.
  GBytes* bytes = asset ? g_bytes_new(asset->bytes.data(), asset->bytes.size()) : g_bytes_new(nullptr, 0);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  if (asset) {
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
  }
  // The headers given here replace the response's own, so the type is repeated among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset ? asset->content_type.c_str() : "text/plain");
  soup_message_headers_append(headers, "Content-Security-Policy", ctx.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Takes ownership of headers, which is why they are not among the objects released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // Has to come before the cast, because a response decision is not a navigation decision. FALSE
  // leaves the choice to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The view only ever shows the app's own page: no other site, no new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      starts_with(uri, std::string(kOrigin) + "/")) {
    return FALSE;
  }
  // Reached by other addresses, by a missing one and by every new-window request, even one for the
  // app's own page. TRUE says that the decision has been made here.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Takes one JSON text from the page: "cmd" names an application command, "shell" a call for the
// shell itself, and "cmd" wins when both are present. A malformed call is rejected at once, so the
// page is not left waiting. TRUE tells WebKit that the reply is taken care of, even if the answer
// comes later.
gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  Responder responder(std::make_shared<ReplyChannel>(*self, reply, jsc_value_get_context(message)));

  const char* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!page || !starts_with(page, std::string(kOrigin) + "/")) {
    responder.reject("Commands are accepted only from the app's own page.");
    return TRUE;
  }
  Json call;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    // With exceptions off, bad JSON gives a discarded value, which fails is_object() below just
    // like the null left behind by a message that is no string.
    call = Json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!call.is_object()) {
    responder.reject("The shell could not read the call.");
    return TRUE;
  }
  // Missing or malformed arguments become an empty object, so the code behind can look up keys
  // without testing the type first.
  Json args = call.contains("args") && call["args"].is_object() ? call["args"] : Json::object();
  if (call.contains("cmd") && call["cmd"].is_string()) {
    CommandCall command{call["cmd"].get<std::string>(), std::move(args), responder};
    self->dispatch(command);
  } else if (call.contains("shell") && call["shell"].is_string()) {
    self->handle_shell_call(call["shell"].get<std::string>(), args, responder);
  } else {
    responder.reject("The shell could not read the call.");
  }
  return TRUE;
}

void GtkShell::handle_shell_call(const std::string& name, const Json& args, Responder reply) {
  // The dialog callbacks keep a copy of reply, so the page's call stays open until the user has
  // answered, long after this method has returned.
  if (name == "dialog.open") {
    open_dialog(args, [reply](Json answer) { reply.resolve(std::move(answer)); });
  } else if (name == "dialog.save") {
    save_dialog(args, [reply](Json answer) { reply.resolve(std::move(answer)); });
  } else if (name == "dialog.confirm") {
    confirm_dialog(args, [reply](bool ok) { reply.resolve(ok); });
#ifdef KESLO_TEST_BUILD
  } else if (options_.test_build && name == "test.drop") {
    std::vector<std::string> paths;
    if (args.contains("paths") && args["paths"].is_array()) {
      for (const Json& p : args["paths"]) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
    }
    files_dropped(paths, 0, 0);
    reply.resolve(nullptr);
  } else if (options_.test_build && name == "test.answerDialogs") {
    if (args.contains("answers") && args["answers"].is_array()) {
      for (const Json& a : args["answers"]) scripted_answers_.push_back(a);
    }
    reply.resolve(nullptr);
  } else if (options_.test_build && name == "test.closeWindow") {
    reply.resolve(nullptr);
    // After the answer: the close may end the process.
    post([this] {
      // Goes through delete-event like the window's close button, so close_requested() still has
      // its say.
      if (window_) gtk_window_close(GTK_WINDOW(window_));
    });
#endif
  } else {
    // The names above are the complete list of shell calls open to the page. The test names end up
    // here too unless the build flag and the test_build option are both set.
    reply.reject("Shell command " + name + " not allowed");
  }
}

void GtkShell::deliver(const std::string& name, const std::string& payload_text) {
  if (!view_) return;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Name and payload travel as function arguments, not as pasted script text, so quotes and line
  // breaks in them need no escaping. The page receives the payload as a string of JSON, not as an
  // object.
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  // The test in the script lets an event pass without an error while the page has no receiver yet;
  // such an event is lost. No callback is given, so nothing waits for the script to finish.
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__KESLO_EVENT__) window.__KESLO_EVENT__(name, payload);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::files_dropped(const std::vector<std::string>& paths, int x, int y) {
  Json list = Json::array();
  for (const auto& p : paths) list.push_back(p);
  deliver("shell://drag-drop", dump(Json{{"paths", list}, {"position", {{"x", x}, {"y", y}}}}));
}

// First in, first out, with one queue for all four kinds of dialog. On an empty queue *answer
// stays as it was. There is no lock, so dialogs must be opened on the main thread, which GTK asks
// for anyway.
bool GtkShell::take_scripted_answer(Json* answer) {
  if (scripted_answers_.empty()) return false;
  *answer = scripted_answers_.front();
  scripted_answers_.pop_front();
  return true;
}

// TRUE from drag-motion or drag-drop claims the drag and ends the emission; FALSE lets the signal
// go on to WebKit.
void GtkShell::connect_drag_and_drop() {
  GtkWidget* view = GTK_WIDGET(view_);

  g_signal_connect(view, "drag-motion", to_callback(+[](GtkWidget*, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkShell*>(data);
                     if (!offers_files(drag)) return FALSE;
                     gdk_drag_status(drag, GDK_ACTION_COPY, time);
                     Json position{{"x", x}, {"y", y}};
                     if (!self->in_drag_) {
                       self->in_drag_ = true;
                       self->deliver("shell://drag-enter", dump(Json{{"position", position}}));
                     } else if (g_get_monotonic_time() - self->last_drag_over_ > 50000) {
                       // The limit is 50000 microseconds, so about 20 drag-over events a second at
                       // most: after one at 1000000, a motion at 1030000 is skipped and one at
                       // 1050001 is sent.
                       self->last_drag_over_ = g_get_monotonic_time();
                       self->deliver("shell://drag-over", dump(Json{{"position", position}}));
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view, "drag-leave", to_callback(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
                     auto* self = static_cast<GtkShell*>(data);
                     // GTK sends drag-leave ahead of drag-drop as well, so the page sees a leave
                     // before the drop. The test skips drags that were not taken as files.
                     if (!self->in_drag_) return;
                     self->in_drag_ = false;
                     self->deliver("shell://drag-leave", "null");
                   }),
                   this);
  g_signal_connect(view, "drag-drop", to_callback(+[](GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkShell*>(data);
                     if (!offers_files(drag)) return FALSE;
                     // Raised before the data is requested, because the answer comes in through
                     // drag-data-received, which ignores it unless this flag is up.
                     self->dropping_ = true;
                     gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view, "drag-data-received", to_callback(+[](GtkWidget* widget, GdkDragContext* drag, gint x, gint y, GtkSelectionData* selection, guint, guint time, gpointer data) {
                     auto* self = static_cast<GtkShell*>(data);
                     if (!self->dropping_) return;
                     self->dropping_ = false;
                     self->in_drag_ = false;
                     std::vector<std::string> paths;
                     if (char** uris = gtk_selection_data_get_uris(selection)) {
                       for (char** u = uris; *u; ++u) {
                         // Also undoes URI escapes, so "%20" becomes a space. A URI that names no
                         // local file yields null and is left out, which can leave the list empty.
                         if (char* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                           paths.emplace_back(path);
                           g_free(path);
                         }
                       }
                       g_strfreev(uris);
                     }
                     // Owed to the drag source because drag-drop returned TRUE. FALSE tells it not
                     // to delete the original, since this was a copy.
                     gtk_drag_finish(drag, TRUE, FALSE, time);
                     // Keeps WebKit from handling the same data again as a drop of its own.
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     self->files_dropped(paths, x, y);
                   }),
                   this);
}

void GtkShell::open_dialog(const Json& options, std::function<void(Json)> done) {
  Json scripted;
  if (take_scripted_answer(&scripted)) {
    // Posted rather than called, so done runs after this method has returned, as it does with a
    // real dialog.
    post([done = std::move(done), scripted] { done(scripted); });
    return;
  }
  const bool directory = flag_option(options, "directory");
  const bool multiple = flag_option(options, "multiple");
  // The native chooser is not a widget that a window would own: the reference taken here is the
  // one the response handler gives up. Null labels select the default button texts.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      text_option(options, "title", directory ? "Choose a folder" : "Choose files").c_str(),
      window_ ? GTK_WINDOW(window_) : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), options);
  struct Pending {
    bool multiple;
    std::function<void(Json)> done;
  };
  g_signal_connect_data(dialog, "response", to_callback(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* pending = static_cast<Pending*>(data);
                          Json answer;  // null: cancelled
                          if (response == GTK_RESPONSE_ACCEPT) {
                            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                            Json list = Json::array();
                            for (GSList* f = files; f; f = f->next) list.push_back(static_cast<char*>(f->data));
                            g_slist_free_full(files, g_free);
                            if (pending->multiple) {
                              // With multiple set the answer is an array even for one file;
                              // otherwise it is a bare string.
                              answer = list;
                            } else if (!list.empty()) {
                              answer = list[0];
                            }
                          }
                          pending->done(std::move(answer));
                          // Comes after done, because pending is freed with the handler once the
                          // dialog is gone.
                          g_object_unref(d);
                        }),
                        new Pending{multiple, std::move(done)},
                        +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::save_dialog(const Json& options, std::function<void(Json)> done) {
  Json scripted;
  if (take_scripted_answer(&scripted)) {
    post([done = std::move(done), scripted] { done(scripted); });
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      text_option(options, "title", "Save").c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), options);
  const std::string default_path = text_option(options, "defaultPath", "");
  if (!default_path.empty()) {
    // A default of "/tmp/out.pdf" opens the folder "/tmp" with the name "out.pdf" filled in; a
    // bare "out.pdf" sets just the name. The file need not exist.
    std::filesystem::path p(default_path);
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), p.parent_path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), p.filename().c_str());
  }
  g_signal_connect_data(dialog, "response", to_callback(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* done = static_cast<std::function<void(Json)>*>(data);
                          Json answer;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            // A choice without a local path gives null, which the caller sees as a
                            // cancel.
                            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                              answer = std::string(name);
                              g_free(name);
                            }
                          }
                          (*done)(std::move(answer));
                          g_object_unref(d);
                        }),
                        new std::function<void(Json)>(std::move(done)),
                        +[](gpointer data, GClosure*) { delete static_cast<std::function<void(Json)>*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const Json& options) {
  const std::string kind = text_option(options, "kind", "info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void GtkShell::confirm_dialog(const Json& options, std::function<void(bool)> done) {
  Json scripted;
  if (take_scripted_answer(&scripted)) {
    // Just a JSON true confirms; null, 1 or "yes" count as a refusal.
    post([done = std::move(done), scripted] { done(scripted == Json(true)); });
    return;
  }
  // The texts go in as arguments of "%s", so a percent sign in them is shown as it is and not read
  // as a format.
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                                             message_type(options), GTK_BUTTONS_NONE, "%s",
                                             text_option(options, "title", context().product_name).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           text_option(options, "message", "").c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "cancelLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
  // Escape or closing the dialog sends a response other than OK and so counts as false.
  g_signal_connect_data(dialog, "response", to_callback(+[](GtkDialog* d, gint response, gpointer data) {
                          (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_OK);
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        new std::function<void(bool)>(std::move(done)),
                        +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

void GtkShell::message_dialog(const Json& options, std::function<void()> done) {
  Json scripted;
  // Uses up one scripted answer although its value is ignored, so a test has to queue one for each
  // message box as well.
  if (take_scripted_answer(&scripted)) {
    post([done = std::move(done)] { done(); });
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                                             message_type(options), GTK_BUTTONS_OK, "%s",
                                             text_option(options, "title", context().product_name).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           text_option(options, "message", "").c_str());
  // The response is not looked at: OK, Escape and closing the box all call done.
  g_signal_connect_data(dialog, "response", to_callback(+[](GtkDialog* d, gint, gpointer data) {
                          (*static_cast<std::function<void()>*>(data))();
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        new std::function<void()>(std::move(done)),
                        +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace

// Has to run on the thread that will run the main loop, since GTK is tied to the thread that
// initialised it.
Result<std::unique_ptr<Shell>> make_gtk_shell(Context context, GtkShellOptions options) {
  g_set_prgname("keslo-pdf-tools");
  g_set_application_name(context.product_name.c_str());
  int argc = 0;
  char** argv = nullptr;
  // Reports a missing display where gtk_init() would end the process. It also adopts the user's
  // locale, so the numeric locale has to be reset after this call, not before: a German locale
  // would otherwise print 1.5 as "1,5".
  if (!gtk_init_check(&argc, &argv)) {
    return error("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  // GTK follows the user's locale; numbers the core writes stay in the C form.
  setlocale(LC_NUMERIC, "C");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(context), std::move(options)));
}

}  // namespace keslo::shell
