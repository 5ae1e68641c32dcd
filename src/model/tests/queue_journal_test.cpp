/*
 * Checks the journal, which keeps each finished job as one line of JSON until a save of the queue
 * file holds it. The reader tests feed it damaged text and then lay the lines over stored jobs.
 * The file tests go through QueueJournal for plain appends and through QueueFile for the interplay
 * with saves. There the order of calls matters: next_sequence marks how far the journal is covered
 * by the text being built, and a successful save with that number drops the lines up to the mark.
 */
#include "model/queue_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/queue_file.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

// The same arguments give equal jobs, so tests can build the expected job anew instead of keeping
// a copy.
Job finished(std::uint64_t id, JobStatus status = JobStatus::done, std::string message = "Saved 40%") {
  Job j;
  j.id = id;
  j.input = "/in/" + std::to_string(id) + ".pdf";
  j.baseDir = "/in";
  j.status = status;
  j.progress = 1;
  j.attempts = 1;
  j.message = std::move(message);
  j.output = "/out/" + std::to_string(id) + "_compressed.pdf";
  j.outputs = {"/out/" + std::to_string(id) + "_01.pdf", "/out/" + std::to_string(id) + "_02.pdf"};
  j.startedAt = 10;
  j.finishedAt = 20;
  return j;
}

// Gives the exact bytes expected in the journal: the job with its keys in declared order, then one
// line end.
std::string line(const Job& job) {
  std::string out;
  EXPECT_TRUE(append_job_text(out, job, JobKeys::declared).ok());
  return out + "\n";
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint64_t> ids(const std::vector<Job>& jobs) {
  std::vector<std::uint64_t> out;
  for (const Job& j : jobs) out.push_back(j.id);
  return out;
}

TEST(QueueJournalReader, KeepsOnlyCompleteLinesThatRead) {
  const std::string one = line(finished(1)), two = line(finished(2, JobStatus::failed, "Damaged"));
  std::string torn = line(finished(3));
  torn.pop_back();  // the crash came before the line end
  std::string bad_utf8 = one;
  // Swaps the S of "Saved" for a byte that UTF-8 does not allow, which leaves the line's JSON
  // structure and its line end intact.
  bad_utf8.replace(bad_utf8.find("Saved"), 1, "\xff");
  // A bad line costs only itself: reading goes on after the next line end, so in the case with
  // broken JSON both job 1 and job 2 are found. A last line without its line end is not used, even
  // if its JSON is complete.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"empty", "", {}},
      {"lines in order", one + two, {1, 2}},
      {"a torn last line", one + torn, {1}},
      {"only a torn line", torn.substr(0, 40), {}},
      {"not JSON", one + "{\"id\":4,\n" + two, {1, 2}},
      {"JSON but no job", one + "{\"id\":5}\n[]\n" + two, {1, 2}},
      {"a status this version does not know", one + [&] {
         std::string s = line(finished(6));
         // The match includes both quotes, 6 characters in all, so the whole status value is
         // exchanged.
         s.replace(s.find("\"done\""), 6, "\"later\"");
         return s;
       }(), {1}},
      {"not UTF-8", bad_utf8 + two, {2}},
      {"blank lines", "\n" + one + "\n\n", {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(read_journal_text(c.text)), c.expected) << c.name;
  }
  // A line gives the whole record back.
  auto jobs = read_journal_text(two);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], finished(2, JobStatus::failed, "Damaged"));
}

TEST(QueueJournalReader, LinesReplaceStoredJobsByIdAndTheLastWins) {
  Persisted stored;
  // The ids are deliberately out of order, so that sorting by id would be noticed.
  for (std::uint64_t id : {7, 3, 9}) {
    Job j = finished(id, JobStatus::running, "");
    j.message.reset();
    stored.jobs.push_back(j);
  }
  const std::vector<Job> lines = {finished(3, JobStatus::failed, "first"), finished(42), finished(9),
                                  finished(3, JobStatus::skipped, "second")};
  // The count is of lines applied, not of jobs changed: two lines for job 3 and one for job 9 make
  // 3.
  EXPECT_EQ(apply_journal(stored, lines), 3u);  // the line for 42, a job the file lacks, is passed over
  EXPECT_EQ(ids(stored.jobs), (std::vector<std::uint64_t>{7, 3, 9}));  // the queue's order stays
  EXPECT_EQ(stored.jobs[0].status, JobStatus::running);
  EXPECT_EQ(stored.jobs[1], finished(3, JobStatus::skipped, "second"));
  EXPECT_EQ(stored.jobs[2], finished(9));
}

class QueueJournalFile : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  fs::path queue_ = tmp_.path() / "split-queue.json";
  fs::path journal_ = tmp_.path() / "split-queue.journal";
};

TEST_F(QueueJournalFile, AppendsPrivateLinesThatReadBack) {
  EXPECT_EQ(journal_path_for(queue_), journal_);
  QueueJournal j(journal_);
  // No journal file exists yet, and that counts as having no lines.
  EXPECT_FALSE(j.has_lines());
  ASSERT_TRUE(j.append(finished(1)).ok());
  ASSERT_TRUE(j.append(finished(2)).ok());
  EXPECT_TRUE(j.has_lines());
  EXPECT_EQ(read(journal_), line(finished(1)) + line(finished(2)));
  EXPECT_EQ(ids(read_journal(journal_)), (std::vector<std::uint64_t>{1, 2}));
  struct stat st {};
  ASSERT_EQ(::stat(journal_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QueueJournalFile, NeverWritesThroughALink) {
  const fs::path elsewhere = tmp_.path() / "elsewhere.txt";
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // link is made.
  std::ofstream(elsewhere) << "keep";
  fs::create_symlink(elsewhere, journal_);
  QueueJournal j(journal_);
  EXPECT_FALSE(j.append(finished(1)).ok());
  EXPECT_EQ(read(elsewhere), "keep");
  EXPECT_TRUE(read_journal(journal_).empty());
}

TEST_F(QueueJournalFile, ASaveDropsTheLinesItsTextHoldsAndKeepsLaterOnes) {
  QueueFile file(queue_);
  ASSERT_TRUE(file.journal_finished(finished(1)).ok());
  // The mark lies between the two lines: job 1 is in the text to be saved, job 2 is not and would
  // be lost if the save emptied the whole journal.
  const auto seq = file.next_sequence();  // the text built now holds job 1 as finished
  ASSERT_TRUE(file.journal_finished(finished(2)).ok());
  ASSERT_TRUE(file.save(seq, "{}").ok());
  EXPECT_EQ(read(journal_), line(finished(2)));
  EXPECT_TRUE(file.journal_has_lines());

  // Appends go on into the shortened file, and positions still line up.
  ASSERT_TRUE(file.journal_finished(finished(3)).ok());
  // The journal now holds jobs 2 and 3, and this mark covers both, so the next save must leave job
  // 4 alone. The mark has to fit the shortened file, from which job 1's line is already gone.
  const auto next = file.next_sequence();
  ASSERT_TRUE(file.journal_finished(finished(4)).ok());
  ASSERT_TRUE(file.save(next, "{}").ok());
  EXPECT_EQ(read(journal_), line(finished(4)));

  ASSERT_TRUE(file.save(file.next_sequence(), "{}").ok());
  EXPECT_EQ(read(journal_), "");
  EXPECT_FALSE(file.journal_has_lines());
  EXPECT_FALSE(fs::exists(tmp_.path() / "split-queue.journal.tmp"));
}

TEST_F(QueueJournalFile, OnlyASaveThatReachedTheDiskDropsLines) {
  QueueFile file(queue_);
  ASSERT_TRUE(file.journal_finished(finished(1)).ok());
  // Both numbers are taken after job 1's line, so either save would drop that line if its text
  // were written.
  const auto older = file.next_sequence(), newer = file.next_sequence();
  fs::create_directory(tmp_.path() / "split-queue.json.tmp");  // the write fails
  EXPECT_FALSE(file.save(newer, "{}").ok());
  EXPECT_EQ(read(journal_), line(finished(1)));
  fs::remove(tmp_.path() / "split-queue.json.tmp");
  EXPECT_TRUE(file.save(older, "{}").ok());  // outdated: not written, so nothing dropped
  EXPECT_EQ(read(journal_), line(finished(1)));
}

TEST_F(QueueJournalFile, LinesLeftByTheLastRunWaitForTheFirstSave) {
  // Leaves one whole line and the start of another, as after a crash in the middle of an append.
  std::ofstream(journal_, std::ios::binary) << line(finished(5)) << "{\"torn";
  QueueFile file(queue_);
  EXPECT_TRUE(file.journal_has_lines());
  // The mark covers the old line and the torn piece alike, so after the save the file begins
  // exactly with job 6's line.
  const auto seq = file.next_sequence();
  ASSERT_TRUE(file.journal_finished(finished(6)).ok());
  ASSERT_TRUE(file.save(seq, "{}").ok());
  EXPECT_EQ(read(journal_), line(finished(6)));
}

TEST_F(QueueJournalFile, AJournalWithoutItsQueueIsKeptAside) {
  ASSERT_TRUE(keep_journal_aside(journal_).ok());  // none there: nothing to do
  EXPECT_FALSE(fs::exists(tmp_.path() / "split-queue.journal.unreadable"));
  std::ofstream(journal_, std::ios::binary) << line(finished(5));
  // Starts with a mode that others can read, so the check for 0600 at the end shows that moving
  // the file aside also narrows its mode.
  fs::permissions(journal_, fs::perms(0644));
  ASSERT_TRUE(keep_journal_aside(journal_).ok());
  EXPECT_FALSE(fs::exists(journal_));
  const fs::path kept = tmp_.path() / "split-queue.journal.unreadable";
  EXPECT_EQ(read(kept), line(finished(5)));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace keslo
