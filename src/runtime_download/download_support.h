#pragma once
// What the OCR-engine and name-model downloads share: the system's error text, the file digest,
// the flush to the disk, removing a folder the app made, the progress rule, and the rule every
// received piece goes through.

#include <atomic>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "platform/process.h"

namespace keslo {

// The operating system's own words for `err` ("No such file or directory"), never a path.
std::string system_text(int err);

// The file's SHA-256 as 64 lower-case hexadecimal digits, read through one zeroed 1 MiB buffer.
// Fails with the system's text alone.
Result<std::string> file_sha256(const std::filesystem::path& path);

// True for 64 lower-case hexadecimal digits.
bool is_sha256_text(std::string_view text);

// Creates the file for writing, or cuts it to length 0 (mode 0666 less the umask). Fails with
// the system's text alone.
Result<UniqueFd> create_truncated(const std::filesystem::path& path);

// Flushes the file, then its folder, to the disk (interrupted calls retried). Fails with the
// system's text alone.
Status flush_to_disk(int fd, const std::filesystem::path& folder);

// Removes a file, a link (never its target) or a folder with everything in it, ignoring every
// failure. Folders an archive made read-only are made writable first: real folders only, never
// anything reached through a link.
void remove_tree(const std::filesystem::path& path);

// Whether a progress event is due after a piece: at the total exactly, or when more than a
// two-hundredth of the total has arrived since the last event.
inline bool progress_due(std::uint64_t done, std::uint64_t last, std::uint64_t total) {
  return done == total || done - last > total / 200;
}

// The rule for each received piece of one file of a download, in this order: a cancel
// request stops it unwritten ("Cancelled"); a piece that would take the file past its size
// stops it unwritten (`damaged`); the piece is written whole ("Can't save the download: {}");
// then a progress event when one is due, counted over the whole attempt.
class PieceWriter {
 public:
  struct Rules {
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t size = 0;             // the file's expected size
    std::string_view damaged;           // the text for a file longer than `size`
    std::uint64_t done_before = 0;      // bytes of the attempt's earlier files
    std::uint64_t total = 0;            // bytes of the whole attempt
    std::uint64_t* last_event = nullptr;  // done at the last progress event
    std::function<void(std::uint64_t done)> progress;
  };

  PieceWriter(int fd, Rules rules) : fd_(fd), rules_(std::move(rules)) {}
  Status operator()(std::string_view piece);
  std::uint64_t received() const { return received_; }

 private:
  int fd_;
  Rules rules_;
  std::uint64_t received_ = 0;
};

// Runs one step of an attempt; a step that throws ends it with a sentence instead of taking
// the attempt's ending (flags, event) with it.
template <class Step>
Status run_guarded(Step&& step) {
  try {
    return step();
  } catch (const std::filesystem::filesystem_error& e) {
    // Its what() names paths; the system's words do not.
    return error("The check stopped unexpectedly: " + system_text(e.code().value()));
  } catch (const std::exception& e) {
    return error(std::string("The check stopped unexpectedly: ") + e.what());
  } catch (...) {
    return error("The check stopped unexpectedly: unknown error");
  }
}

}  // namespace keslo
