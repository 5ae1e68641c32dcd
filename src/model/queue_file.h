#pragma once
// Putting a queue file's text in place on disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "model/job.h"
#include "model/queue_journal.h"
#include "model/result.h"

namespace keslo {

// Writes the whole text to the sibling "….json.tmp" (mode 0600: the file holds the user's
// redaction words), flushes it to disk, renames it over the file and flushes the folder. A failed
// write leaves the old file untouched. Callers that follow the queue-file rules drop the Status;
// it is there for tests and logs.
Status save_json_atomic(const std::filesystem::path& path, std::string_view text);

// Renames the regular file there to "{path}.unreadable" (mode 0600; an older one of that name
// is replaced): kept for whoever looks, never read back. Nothing there, or no regular file,
// needs nothing; a failure is "{failed}: {system text}".
Status keep_aside_as_unreadable(const std::filesystem::path& path, std::string_view failed);

// One engine's queue file and its journal. Saves come from two tasks (the periodic save and
// shutdown) and are written outside the engine mutex, so they are serialised here, and a text
// built earlier never replaces one built later:
//   under the engine mutex:   auto seq = file.next_sequence(); auto text = write_persisted_json(...);
//   after releasing it:       file.save(seq, *text);
// A job that finished after its worker ran is journaled at once (under the engine mutex too), and
// a save on disk drops the journal lines its text holds.
class QueueFile {
 public:
  explicit QueueFile(std::filesystem::path path) : path_(std::move(path)), journal_(journal_path_for(path_)) {}
  const std::filesystem::path& path() const { return path_; }

  // Numbers the text about to be built. Call with the engine mutex held.
  std::uint64_t next_sequence();
  // Writes the text unless a later-numbered one was already written; once it is on disk, the
  // journal lines appended before its sequence was taken are dropped. Returns the save's status
  // (success when skipped as outdated).
  Status save(std::uint64_t sequence, std::string_view text);

  // Makes the job's finished record durable before the next save (engine mutex held).
  Status journal_finished(const Job& job) { return journal_.append(job); }
  // The journal holds lines the queue file does not: start-up laid them over its jobs.
  bool journal_has_lines() const { return journal_.has_lines(); }

  // The file there could not be read at start-up. One record a newer version wrote, or one
  // damaged byte, is enough for that, so the first save does not simply replace it: it is
  // renamed to "{file}.unreadable" first (mode 0600; an older one of that name is replaced).
  // When the rename fails, nothing is saved.
  void keep_unreadable_before_first_save();

 private:
  const std::filesystem::path path_;
  // Guards written_, keep_unreadable_ and the write + rename of the file; taken only after the engine mutex has
  // been released, never together with it (it is the last lock in the order).
  std::mutex save_mutex_;
  std::uint64_t written_ = 0;
  bool keep_unreadable_ = false;
  QueueJournal journal_;
  std::mutex sequence_mutex_;  // guards issued_ and marks_; held only briefly
  std::uint64_t issued_ = 0;
  std::map<std::uint64_t, std::uint64_t> marks_;  // sequence -> journal mark when its text was built
};

}  // namespace keslo
