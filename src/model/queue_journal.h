#pragma once
// "{tool}-queue.journal", beside the queue file: one line per job that finished after the last
// full save, each the job's record in the queue file's own form. A full save of a large queue
// costs tens of milliseconds, and fast tools finish dozens of jobs a second, so a finished job is
// made durable by one appended line instead; start-up lays the lines over the queue file's jobs,
// and every full save empties the journal again.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "model/job.h"
#include "model/persisted.h"
#include "model/result.h"

namespace keslo {

// The queue file's journal: the same name with the extension "journal".
std::filesystem::path journal_path_for(const std::filesystem::path& queue_path);

// The jobs of the journal's complete lines, in order. A torn last line (no line end) and a line
// that does not read as a job are passed over.
std::vector<Job> read_journal_text(std::string_view text);
// The same for the file there; a missing or unreadable journal has no lines.
std::vector<Job> read_journal(const std::filesystem::path& path);

// Each journal job whose id is in the stored queue replaces that job's record; a later line for
// the same id wins, a line for an id the queue does not hold is passed over. Returns how many
// lines were used.
std::size_t apply_journal(Persisted& stored, const std::vector<Job>& lines);

// A journal with lines in it becomes "{journal}.unreadable" (keep_aside_as_unreadable). Used
// when the queue file it belongs to did not read.
Status keep_journal_aside(const std::filesystem::path& path);

// The journal of one engine. Appends come with the engine mutex held, so the lines are in the
// order of the changes, and a save's text (also built under that mutex) holds exactly the lines
// appended before it was built. Positions are counted over the journal's whole life, so that a
// save can drop just the lines its text holds even after an earlier save shortened the file.
class QueueJournal {
 public:
  explicit QueueJournal(std::filesystem::path path);
  ~QueueJournal();
  QueueJournal(const QueueJournal&) = delete;
  QueueJournal& operator=(const QueueJournal&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Appends the job's record as one line and flushes it to disk. The file is created mode 0600;
  // a link in its place is never followed. Fails for a path that is not valid UTF-8 or when the
  // disk refuses; the queue's next full save covers the job then.
  Status append(const Job& job);

  // Where the next line would start; a save's text built now holds everything before it.
  std::uint64_t mark() const;
  // Whether lines are there that no save has taken in yet.
  bool has_lines() const;

  // After a full save whose text was built at `mark` is on disk: the lines before the mark go.
  // Lines appended later stay (the remainder replaces the journal atomically); none left empties it.
  Status drop_before(std::uint64_t mark);

 private:
  Status open_locked();
  void close_locked();

  const std::filesystem::path path_;
  mutable std::mutex mutex_;  // a leaf: taken under the engine mutex or the queue file's save lock
  int fd_ = -1;
  std::uint64_t base_ = 0;  // the position of the file's first byte
  std::uint64_t end_ = 0;   // the position after its last byte
};

}  // namespace keslo
