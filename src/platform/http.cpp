/*
 * Performs HTTP requests one after another on a single libcurl handle. `create` sets the options
 * that outlast a request and hands libcurl the address of `State`, through which the callbacks
 * reach the record of the current request. `get` and `post_json` set the method and address, let
 * `begin` clear the last record, run the transfer, and let `finish` turn the record and libcurl's
 * code into a `Transfer`. While it runs, the callbacks note when data last moved and, if they stop
 * it, why.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <charconv>

#include "platform/test_overrides.h"

namespace keslo::http {

namespace {

using Clock = std::chrono::steady_clock;

bool is_failed_status(long status) { return status >= 400 && status <= 599; }

std::string status_text(long status) { return "HTTP status " + std::to_string(status); }

// The override counts only when the whole text is a positive number: "5" gives 5 s, while "5s"
// leaves `end` before the "s" and "0" fails the last test, so both keep the compiled value.
std::chrono::seconds idle_setting(std::chrono::seconds compiled) {
  auto text = test_override("VRM_TEST_READ_TIMEOUT_S");
  if (!text) return compiled;
  long seconds = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  if (ec != std::errc() || end != text->data() + text->size() || seconds <= 0) return compiled;
  return std::chrono::seconds(seconds);
}

}  // namespace

// libcurl keeps this object's address as the callbacks' user pointer; behind the client's
// unique_ptr it stays put when a `Client` is moved.
struct Client::State {
  CURL* curl = nullptr;
  std::chrono::seconds idle{60};

  // Per request, reset by `begin`.
  const PieceHandler* on_piece = nullptr;
  bool status_checked = false;
  Clock::time_point last_data;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  std::optional<std::string> failure;
  std::optional<std::string> stopped;

  ~State() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  void begin(const PieceHandler* handler) {
    on_piece = handler;
    status_checked = false;
    last_data = Clock::now();
    last_down = last_up = 0;
    failure.reset();
    stopped.reset();
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // libcurl hands over the final response's body only: a redirect it follows keeps its own.
  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const size_t n = size * count;
    s->last_data = Clock::now();
    // The first piece is the earliest point at which the body could reach the handler, so the
    // status is checked here, once; a 404 page is cut off with 0 and never passed on.
    if (!s->status_checked) {
      s->status_checked = true;
      if (long code = s->status(); is_failed_status(code)) {
        s->failure = status_text(code);
        return 0;
      }
    }
    if (s->on_piece != nullptr && *s->on_piece) {
      // Our reason is recorded before the 0 that makes libcurl stop, so that the caller sees
      // it instead of libcurl's "Failed writing received data".
      if (Status st = (*s->on_piece)(std::string_view(data, n)); !st) {
        s->stopped = st.error();
        return 0;
      }
    }
    return n;
  }

  static size_t on_header(char*, size_t size, size_t count, void* user) {
    static_cast<State*>(user)->last_data = Clock::now();
    return size * count;
  }

  // Called about once a second even while nothing arrives: the exact idle rule lives here.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* s = static_cast<State*>(user);
    const auto now = Clock::now();
    // Bytes sent count as well as bytes received, so a slow upload is not taken for silence.
    if (down != s->last_down || up != s->last_up) {
      s->last_down = down;
      s->last_up = up;
      s->last_data = now;
      return 0;
    }
    // Any non-zero return makes libcurl abort. With a limit of 60 s and the last data at second
    // 10, the first call at second 70 or later ends the transfer.
    if (now - s->last_data >= s->idle) {
      s->failure = idle_text(s->idle);
      return 1;
    }
    return 0;
  }

  Transfer finish(CURLcode code) {
    Transfer t;
    t.status = status();
    // The callbacks' own reasons go first: a transfer they end also comes back with an error code,
    // whose general text would otherwise hide them.
    if (stopped) {
      t.stopped = std::move(stopped);
    } else if (failure) {
      t.failure = std::move(failure);
    } else if (code != CURLE_OK) {
      t.failure = curl_easy_strerror(code);
    } else if (is_failed_status(t.status)) {
      t.failure = status_text(t.status);  // an error answer without a body
    }
    on_piece = nullptr;
    return t;
  }
};

std::string idle_text(std::chrono::seconds idle) {
  const auto n = idle.count();
  return "no data arrived for " + std::to_string(n) + (n == 1 ? " second" : " seconds");
}

Result<Client> Client::create(const Options& options) {
  auto state = std::make_unique<State>();
  state->curl = curl_easy_init();
  if (state->curl == nullptr) return error(curl_easy_strerror(CURLE_FAILED_INIT));
  state->idle = idle_setting(options.idle_timeout);
  CURL* c = state->curl;

  const char* protocols = is_test_build() ? "http,https" : "https";
  const auto ca_file = test_override("VRM_TEST_CA_FILE");
  CURLcode code = CURLE_OK;
  // After the first option that fails the rest are skipped, so `code` still holds that first error
  // at the single check below.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(c, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);  // several threads use libcurl; no SIGALRM for name lookups
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(options.connect_timeout).count()));
  if (options.whole_timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.whole_timeout->count()));
  if (options.user_agent) set(CURLOPT_USERAGENT, options.user_agent->c_str());
  if (ca_file) set(CURLOPT_CAINFO, ca_file->c_str());
  set(CURLOPT_WRITEFUNCTION, &State::on_write);
  set(CURLOPT_WRITEDATA, static_cast<void*>(state.get()));
  set(CURLOPT_HEADERFUNCTION, &State::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(state.get()));
  set(CURLOPT_XFERINFOFUNCTION, &State::on_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(state.get()));
  set(CURLOPT_NOPROGRESS, 0L);
  if (code != CURLE_OK) return error(curl_easy_strerror(code));
  return Client(std::move(state));
}

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Status Client::set_time_limits(std::chrono::milliseconds connect, std::chrono::milliseconds whole) {
  if (connect.count() <= 0 || whole.count() <= 0) return error("a time limit must be at least 1 ms");
  CURL* c = state_->curl;
  CURLcode code = curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  if (code == CURLE_OK) code = curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
  if (code != CURLE_OK) return error(curl_easy_strerror(code));
  return {};
}

Transfer Client::get(const std::string& url, const PieceHandler& on_piece) {
  CURL* c = state_->curl;
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  state_->begin(&on_piece);
  return state_->finish(curl_easy_perform(c));
}

Transfer Client::post_json(const std::string& url, const std::string& body) {
  CURL* c = state_->curl;
  // libcurl would add "Expect: 100-continue" above 1 MiB and wait for an answer to it.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (headers != nullptr) {
    // A failed append returns null and leaves the list as it was; `headers` moves on only when it
    // succeeds, so the list can still be freed.
    if (curl_slist* more = curl_slist_append(headers, "Expect:")) headers = more;
  }
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body, so `body` must stay unchanged until the
  // transfer ends; the explicit size lets it hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  state_->begin(nullptr);
  Transfer t = state_->finish(curl_easy_perform(c));
  // The handle must let go of the list before it is freed, or the next request could read freed
  // memory.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  curl_slist_free_all(headers);
  return t;
}

std::optional<std::uint64_t> Client::content_length() const {
  // libcurl reports an unknown length as -1; a length of 0 is a real answer and is returned as 0.
  curl_off_t length = -1;
  if (curl_easy_getinfo(state_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

}  // namespace keslo::http
