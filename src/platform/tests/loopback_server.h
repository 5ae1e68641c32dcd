#pragma once
// Test fixture helper: an HTTP or HTTPS server on 127.0.0.1 (a free port), in this process,
// for everything the app downloads or posts. Each route is one way a server behaves: an exact
// body, a body without a length, a body cut below its Content-Length, a body that pauses on a
// gate, a request that is never answered, a status, a redirect, a POST recorder. Every request
// is recorded with its headers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/tests/test_ca.h"

namespace keslo::testing {

// A point a response waits at: `reached` tells the test it got there, `open` lets it go on.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_reached(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return reached_; });
  }
  // The server's side: marks the point as reached and waits until the gate is opened.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;  // guards the two flags
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  // Plain HTTP, or HTTPS with the CA's server certificate.
  explicit LoopbackServer(const TestCa* tls = nullptr) {
    if (tls != nullptr) {
      server_ = std::make_unique<httplib::SSLServer>(tls->cert_file().c_str(), tls->key_file().c_str());
      scheme_ = "https";
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the loop runs is lost and the join waits for ever: return once it runs.
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    release_.open();
    for (auto& gate : gates_) gate->open();
    server_->stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

  void serve(const std::string& path, std::string body) {
    server_->Get(path, [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }
  // Sent in chunks of `piece` bytes with no Content-Length.
  void serve_unsized(const std::string& path, std::string body, std::size_t piece = 16384) {
    server_->Get(path, [body = std::move(body), piece](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [body, piece](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
      });
    });
  }
  // Declares `declared` bytes, sends `body` (shorter), then closes the connection.
  void serve_cut(const std::string& path, std::string body, std::size_t declared) {
    server_->Get(path, [body = std::move(body), declared](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(declared, "application/octet-stream",
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= body.size()) return false;
                                 return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                               });
    });
  }
  // Sends the first `pause_at` bytes, waits at the returned gate, then sends the rest. The
  // server owns the gate and opens it when it stops.
  Gate& serve_paused(const std::string& path, std::string body, std::size_t pause_at) {
    Gate& gate = *gates_.emplace_back(std::make_unique<Gate>());
    server_->Get(path, [body = std::move(body), pause_at, &gate](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [body, pause_at, &gate](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset == pause_at) gate.arrive_and_wait();
                                 const size_t end = offset < pause_at ? pause_at : body.size();
                                 return sink.write(body.data() + offset, std::min(length, end - offset));
                               });
    });
    return gate;
  }
  // Takes the request and never answers it while the server runs.
  void never_answer(const std::string& path) {
    server_->Get(path, [this](const httplib::Request&, httplib::Response& res) {
      release_.arrive_and_wait();
      res.status = 503;
    });
  }
  void serve_status(const std::string& path, int status, std::string body = {}) {
    server_->Get(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "text/plain");
    });
  }
  void redirect(const std::string& path, const std::string& to, int status = 302) {
    server_->Get(path, [to, status](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); });
  }
  // Records the POST with its body (see `requests`) and answers `status`.
  void record_posts(const std::string& path, int status = 200) {
    record_posts(path, [status](std::size_t, httplib::Response& res) { res.status = status; });
  }
  // Records each POST with its body; `answer` gets the POST's place among those to `path` (0
  // first) and fills the response. It may wait at a gate of the test's, which the test opens
  // before the server stops.
  void record_posts(const std::string& path, std::function<void(std::size_t, httplib::Response&)> answer) {
    auto count = std::make_shared<std::size_t>(0);
    server_->Post(path, [this, count, answer = std::move(answer)](const httplib::Request& req,
                                                                   httplib::Response& res) {
      std::size_t index = 0;
      {
        // The request was recorded before its body was read.
        std::lock_guard lock(mutex_);
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
          if (it->method == "POST" && it->path == req.path && it->body.empty()) {
            it->body = req.body;
            break;
          }
        }
        index = (*count)++;
      }
      answer(index, res);
    });
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = 0;
  std::thread thread_;
  Gate release_;                // opened when the server stops: ends the unanswered requests
  std::vector<std::unique_ptr<Gate>> gates_;  // the routes' gates, opened when the server stops
  mutable std::mutex mutex_;  // guards requests_
  std::vector<RecordedRequest> requests_;
};

}  // namespace keslo::testing
