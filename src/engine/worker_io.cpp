/*
 * Exchanges one request and two output streams with a worker process on a single thread.
 * run_worker_conversation polls the three pipes together, writes the request as room appears, and
 * passes what it reads to one LineSplitter per output stream, which hands decoded lines to the
 * caller's sinks. A descriptor of -1 marks a finished stream, and the loop ends when all three are
 * finished.
 */
#include "engine/worker_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "model/unicode.h"

namespace keslo {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

// Setting -1 makes a second call harmless and takes the stream out of the next poll.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A write to a worker that is gone raises SIGPIPE, which would end the whole application. The
// signal is held back on this thread while we write and any pending one is discarded, so the
// error shows only as EPIPE, whatever the process-wide disposition is.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlock() {
    // Must come before the old mask returns, or a SIGPIPE still pending would be delivered at that
    // moment.
    discard_pending();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  static void discard_pending() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE)) return;
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
  }

 private:
  sigset_t old_;
};

}  // namespace

std::string decode_worker_line(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return {};
  // Cuts only the end: the offset of the trimmed part keeps leading spaces. "  lead kept \t " has
  // offset 2 and trimmed length 9, so 11 bytes stay.
  text.resize(static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
  return text;
}

// Bytes stay undecoded in pending_ until their line feed arrives, so a character split between two
// reads is decoded whole.
void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    pending_.append(bytes.substr(0, lf));
    bytes.remove_prefix(lf + 1);
    std::string line = decode_worker_line(pending_);
    pending_.clear();
    sink_(std::move(line));
  }
}

void LineSplitter::finish() {
  // Makes repeated calls harmless and adds no empty line after a stream that ended in a line feed.
  if (pending_.empty()) return;
  std::string line = decode_worker_line(pending_);
  pending_.clear();
  sink_(std::move(line));
}

void run_worker_conversation(UniqueFd stdin_owner, UniqueFd stdout_owner, UniqueFd stderr_owner,
                             std::string_view request, const LineSplitter::Sink& on_stdout_line,
                             const LineSplitter::Sink& on_stderr_line) {
  int stdin_fd = stdin_owner.release();
  int stdout_fd = stdout_owner.release();
  int stderr_fd = stderr_owner.release();
  SigpipeBlock sigpipe;
  if (stdin_fd >= 0) {
    int flags = fcntl(stdin_fd, F_GETFL);
    // poll promises only some room. A blocking write of a large request could stall here while the
    // worker waits for its own full output pipe to be read.
    if (flags < 0 || fcntl(stdin_fd, F_SETFL, flags | O_NONBLOCK) < 0) close_fd(stdin_fd);
  }
  // With nothing to write, the completion test after a write would never be reached, so end of
  // input is signalled now.
  if (stdin_fd >= 0 && request.empty()) close_fd(stdin_fd);

  LineSplitter out(on_stdout_line);
  LineSplitter err(on_stderr_line);
  std::size_t written = 0;
  char buffer[kReadBuffer];

  while (stdin_fd >= 0 || stdout_fd >= 0 || stderr_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    int in_slot = -1, out_slot = -1, err_slot = -1;
    if (stdin_fd >= 0) {
      in_slot = static_cast<int>(n);
      fds[n++] = {stdin_fd, POLLOUT, 0};
    }
    if (stdout_fd >= 0) {
      out_slot = static_cast<int>(n);
      fds[n++] = {stdout_fd, POLLIN, 0};
    }
    if (stderr_fd >= 0) {
      err_slot = static_cast<int>(n);
      fds[n++] = {stderr_fd, POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot wait any more: give up on every stream
    }

    if (in_slot >= 0 && fds[in_slot].revents) {
      if (fds[in_slot].revents & (POLLERR | POLLNVAL)) {
        close_fd(stdin_fd);
      } else {
        ssize_t w = ::write(stdin_fd, request.data() + written, request.size() - written);
        if (w > 0) {
          written += static_cast<std::size_t>(w);
          // Closing is what tells the worker that the request is complete.
          if (written == request.size()) close_fd(stdin_fd);
        } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          SigpipeBlock::discard_pending();
          close_fd(stdin_fd);
        }
      }
    }

    auto pump = [&](int slot, int& fd, LineSplitter& lines) {
      // A hang-up also sets revents, so remaining data is read first and the read that returns 0
      // then ends the stream.
      if (slot < 0 || !fds[slot].revents) return;
      ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        lines.feed(std::string_view(buffer, static_cast<std::size_t>(r)));
      } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        lines.finish();
        close_fd(fd);
      }
    };
    pump(out_slot, stdout_fd, out);
    pump(err_slot, stderr_fd, err);
  }
  // Delivers an unterminated last line if poll failed; after a normal end both calls do nothing.
  out.finish();
  err.finish();
  close_fd(stdin_fd);
  close_fd(stdout_fd);
  close_fd(stderr_fd);
}

}  // namespace keslo
