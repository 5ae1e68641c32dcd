#pragma once
// The conversation with a worker process over its three pipes: the request written to its
// standard input while its standard output and error are read line by line, all three at once,
// so that a worker that writes a great deal before it reads its request cannot deadlock with us.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace keslo {

// Splits a byte stream into lines at line feeds. Lines are never cut where a read ended; each
// is decoded as UTF-8 (every invalid sequence becomes U+FFFD) with trailing Unicode white space
// (the carriage return included) removed.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string line)>;
  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

  void feed(std::string_view bytes);
  // End of stream: a final line without a line feed is delivered too.
  void finish();

 private:
  Sink sink_;
  std::string pending_;
};

// The text of one line as read: lossy UTF-8, trailing white space removed.
std::string decode_worker_line(std::string_view bytes);

// Runs the conversation to its end: writes `request` (no newline after it) to `stdin_fd` and
// closes it, and reads `stdout_fd` and `stderr_fd` through 8 KiB buffers until end of file or a
// read error; the three descriptors are closed when it returns. A write error (the
// worker already gone) closes the input and is otherwise ignored; read errors end that stream.
// The callbacks run on the calling thread, one line at a time.
void run_worker_conversation(UniqueFd stdin_fd, UniqueFd stdout_fd, UniqueFd stderr_fd, std::string_view request,
                             const LineSplitter::Sink& on_stdout_line,
                             const LineSplitter::Sink& on_stderr_line);

}  // namespace keslo
