/*
 * Checks the saved queue from its text form down to the file on disk. Text written by
 * write_persisted_json must survive Persisted::from_json and a second write unchanged, and two
 * tables fix which other texts the reader takes or refuses. Settings stay raw JSON in Persisted
 * and are read by ToolSettings in a separate step, so bad settings do not cost the jobs. The last
 * tests save into a temporary directory and check that the file is replaced whole, and that
 * sequence numbers keep an older text from covering a newer one.
 */
#include "model/persisted.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/queue_file.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;

// The id and attempts are pasted in as raw JSON, not as checked numbers. A caller can thus pass
// 1.5 or -1, or smuggle in a further member: 1,"id":2 gives the job two ids.
std::string job_text(const std::string& id = "1", const std::string& attempts = "0") {
  return R"({"id":)" + id +
         R"(,"input":"/a.pdf","inputs":[],"name":null,"groupDir":null,"target":null,"baseDir":"/","sizeBytes":5,)"
         R"("status":"running","stage":"OCR","stageCurrent":1.0,"stageTotal":2.0,"pages":null,"progress":0.5,)"
         R"("output":null,"outputs":[],"outputSize":null,"extra":null,"message":null,"errorKind":null,"attempts":)" +
         attempts + R"(,"warnings":0,"startedAt":5,"finishedAt":null,"activeMs":9})";
}

// A queue file with the given top-level members after "version".
std::string file_text(const std::string& rest) { return R"({"version":1,)" + rest + "}"; }
// Leaves out in_flight, which the object form allows, so that cases can append it or repeat a
// member that is already here.
const std::string kRest = R"("settings":{},"jobs":[)" + job_text() + R"(],"next_id":2,"state":"running")";

TEST(QueueFileFormat, WriteReadWriteGivesTheSameBytes) {
  // The 8 is a processor count. Fixing it keeps the defaults the same on every machine.
  auto settings = ToolSettings::defaults(ToolId::ocr, 8);
  settings.get<OcrSettings>().redact.terms = {"Anna Berg", "\u00C5se"};
  settings.output.outputDir = "/out dir";
  Job a;
  a.id = 3;
  a.input = "/in/a.pdf";
  a.baseDir = "/in";
  a.status = JobStatus::running;
  a.progress = 0.25;
  a.extra = nlohmann::json{{"z", 1}, {"a", nlohmann::json::array()}};
  Job b = a;
  b.id = 4;
  b.status = JobStatus::failed;
  b.errorKind = JobErrorKind::timeout;
  b.message = "Stopped \u2014 no progress for 15 min";
  const std::vector<InFlightV2> flights = {{4242, {"/in/a.vrm-partial.pdf", "/tmp/s.vrm-partial"}}};

  auto text = write_persisted_json(settings, {a, b}, 17, EngineState::paused, flights);
  ASSERT_TRUE(text.ok()) << text.error();
  // rfind with position 0 can match only at the very start, so this checks the prefix without
  // searching the rest of the text.
  EXPECT_EQ(text->rfind(R"({"version":1,"settings":{"languages":["eng"],)", 0), 0u) << *text;
  EXPECT_NE(text->find(R"(],"next_id":17,"state":"paused","in_flight":[{"pid":4242,"partials":)"
                       R"(["/in/a.vrm-partial.pdf","/tmp/s.vrm-partial"]}]})"),
            std::string::npos)
      << *text;

  auto back = Persisted::from_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->jobs, (std::vector<Job>{a, b}));
  EXPECT_EQ(back->next_id, 17u);
  EXPECT_EQ(back->state, EngineState::paused);
  ASSERT_EQ(back->in_flight.size(), 1u);
  EXPECT_EQ(std::get<InFlightV2>(back->in_flight[0]), flights[0]);
  // Persisted does not know which tool the settings belong to, so the caller names the tool here
  // to get a typed record back.
  auto restored = ToolSettings::over_defaults(ToolId::ocr, back->settings, 8);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, settings);

  // The reader gives each in-flight entry as a variant of the old and the new form, while the
  // writer takes only the new one. std::get throws if an entry came back in the old form.
  std::vector<InFlightV2> flights_back;
  for (const auto& f : back->in_flight) flights_back.push_back(std::get<InFlightV2>(f));
  auto again = write_persisted_json(*restored, back->jobs, back->next_id, back->state, flights_back);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *text);
}

TEST(QueueFileFormat, WriterRefusesNonUtf8Paths) {
  const auto settings = ToolSettings::defaults(ToolId::merge, 8);
  auto r = write_persisted_json(settings, {}, 1, EngineState::idle, {{7, {"/x/\xFF.vrm-partial"}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
  Job j;
  // 0xC3 starts a two-byte character, and the second byte is missing. The case above has its bad
  // path in an in-flight entry, this one in a job.
  j.input = "\xC3";
  EXPECT_FALSE(write_persisted_json(settings, {j}, 1, EngineState::idle, {}).ok());
}

TEST(QueueFileFormat, AcceptedFiles) {
  struct Case {
    std::string text;
    std::size_t jobs, in_flight;
  };
  // Unknown members are passed over at the top level, in settings and in in-flight entries, and
  // settings may even repeat a key. An in-flight entry is either an old [pid, path] pair or an
  // object with its keys in any order. The whole file may also be an array in the order version,
  // settings, jobs, next_id, state, in_flight.
  const std::vector<Case> cases = {
      {file_text(kRest), 1, 0},
      {"  \r\n\t" + file_text(kRest) + " \n", 1, 0},
      {R"({"version":2,)" + kRest + "}", 1, 0},  // the version is not compared
      {file_text(kRest + R"(,"added":{"x":[1,{"y":2}]},"more":null)"), 1, 0},
      {file_text(kRest + R"(,"in_flight":[[4242,"/p.vrm-partial.pdf"],{"partials":[],"pid":7,"x":1}])"), 1, 2},
      {file_text(R"("settings":{"parallelFiles":2.5,"x":1,"x":2},"jobs":[],"next_id":0,"state":"idle")"), 0, 0},
      {R"([1,{},[)" + job_text() + R"(],2,"paused",[]])", 1, 0},
      {R"([1,null,[],2,"idle",[]])", 0, 0},
  };
  for (const auto& c : cases) {
    auto p = Persisted::from_json(c.text);
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.error();
    EXPECT_EQ(p->jobs.size(), c.jobs) << c.text;
    EXPECT_EQ(p->in_flight.size(), c.in_flight) << c.text;
  }
  // The old pair holds a single path, and pid_of must work on it just as on the new form.
  auto v1 = Persisted::from_json(file_text(kRest + R"(,"in_flight":[[4242,"/p.vrm-partial.pdf"]])"));
  ASSERT_TRUE(v1.ok());
  EXPECT_EQ(std::get<InFlightV1>(v1->in_flight[0]), (InFlightV1{4242, "/p.vrm-partial.pdf"}));
  EXPECT_EQ(pid_of(v1->in_flight[0]), 4242u);
}

TEST(QueueFileFormat, AnyErrorRefusesTheWholeFile) {
  const std::string settings_jobs = R"("settings":{},"jobs":[)" + job_text() + "]";
  // An empty message means that only the refusal matters, not its wording. Whole numbers must be
  // written as such, so 2.0 and 1e3 fail for next_id, and 18446744073709551616 is one past the
  // 64-bit range. The in_flight member may be absent from an object but not null, and the array
  // form needs all 6 elements.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {file_text(kRest) + file_text(kRest), ""},
      {file_text(kRest) + "x", ""},
      {file_text(R"("settings":{},"jobs":[],"state":"idle")"), "missing field `next_id`"},
      {R"({"settings":{},"jobs":[],"next_id":1,"state":"idle"})", "missing field `version`"},
      {file_text(kRest + R"(,"next_id":3)"), "duplicate field `next_id`"},
      {file_text(kRest + R"(,"settings":{})"), "duplicate field `settings`"},
      {R"({"version":-1,)" + kRest + "}", ""},
      {R"({"version":1.0,)" + kRest + "}", ""},
      {file_text(settings_jobs + R"(,"next_id":2.0,"state":"idle")"), ""},
      {file_text(settings_jobs + R"(,"next_id":1e3,"state":"idle")"), ""},
      {file_text(settings_jobs + R"(,"next_id":18446744073709551616,"state":"idle")"), ""},
      {file_text(settings_jobs + R"(,"next_id":2,"state":"Idle")"), "unknown variant `Idle`"},
      {file_text(R"("settings":{},"jobs":[)" + job_text("1.5") + R"(],"next_id":2,"state":"idle")"), ""},
      {file_text(R"("settings":{},"jobs":[)" + job_text("1", "-1") + R"(],"next_id":2,"state":"idle")"), ""},
      {file_text(R"("settings":{},"jobs":[)" + job_text() + "," + job_text("1,\"id\":2") +
                 R"(],"next_id":2,"state":"idle")"),
       "duplicate field `id`"},
      {file_text(R"("settings":{},"jobs":{},"next_id":2,"state":"idle")"), ""},
      {file_text(kRest + R"(,"in_flight":[[4242]])"), "data did not match any variant of untagged enum InFlight"},
      {file_text(kRest + R"(,"in_flight":[{"pid":4242}])"), "data did not match any variant of untagged enum InFlight"},
      {file_text(kRest + R"(,"in_flight":[{"pid":1,"partials":[],"pid":2}])"), "untagged enum InFlight"},
      {file_text(kRest + R"(,"in_flight":[[4242.0,"/p"]])"), "untagged enum InFlight"},
      {file_text(kRest + R"(,"in_flight":[[4242,"/p",1]])"), "untagged enum InFlight"},
      {file_text(kRest + R"(,"in_flight":[[4242,"/home/u\u0000x.vrm-partial"]])"), ""},
      {file_text(kRest + R"(,"in_flight":null)"), ""},
      {R"([1,{},[],2,"idle"])", "invalid length 5, expected struct Persisted with 6 elements"},
      {R"("queue")", "expected struct Persisted"},
      {"{\"version\":1,\"settings\":\"\xFF\",\"jobs\":[],\"next_id\":1,\"state\":\"idle\"}", ""},
  };
  for (const auto& [text, message] : cases) {
    auto p = Persisted::from_json(text);
    ASSERT_FALSE(p.ok()) << text;
    if (!message.empty()) {
      EXPECT_NE(p.error().find(message), std::string::npos) << text << " -> " << p.error();
    }
  }
}

TEST(QueueFileFormat, UnreadableSettingsGiveTheDefaultsAndKeepTheJobs) {
  // Both settings are unusable, an unknown preset and a negative number, yet the file as a whole
  // still reads.
  auto p = Persisted::from_json(file_text(R"("settings":{"preset":"tiny","targetDpi":-1},"jobs":[)" + job_text() +
                                          R"(],"next_id":2,"state":"paused")"));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->jobs.size(), 1u);
  auto s = ToolSettings::over_defaults(ToolId::compress, p->settings, 8);
  EXPECT_FALSE(s.ok());  // start-up then takes ToolSettings::defaults

  // Stored settings lacking newer keys take their defaults; an older "pngquant" keeps its value.
  auto older = ToolSettings::over_defaults(ToolId::compress, nlohmann::json::parse(R"({"pngquant":false})"), 8);
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_FALSE(older->get<CompressSettings>().reduceColours);
  // 3 is the default for 8 processors, taken because the stored text has no such key.
  EXPECT_EQ(older->run.parallelFiles, 3u);
}

class QueueFileSave : public ::testing::Test {
 protected:
  void SetUp() override { file_ = dir_ / "merge-queue.json"; }
  // Reads in binary so the bytes come back unchanged. A missing file gives an empty string, just
  // as an empty one does.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempDir tmp_;
  // Must stay below tmp_: members are initialised in the order of declaration, and dir_ takes its
  // path from tmp_.
  fs::path dir_ = tmp_.path(), file_;
};

TEST_F(QueueFileSave, ReplacesTheFileWholeAndPrivately) {
  EXPECT_EQ(queue_file_path(dir_, ToolId::merge), file_);
  ASSERT_TRUE(save_json_atomic(file_, "{\"a\":1}").ok());
  // The second save meets an existing file, which it must replace and not extend.
  ASSERT_TRUE(save_json_atomic(file_, "{\"b\":2}").ok());
  EXPECT_EQ(read(file_), "{\"b\":2}");
  EXPECT_FALSE(fs::exists(dir_ / "merge-queue.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. What remains must be read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QueueFileSave, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(save_json_atomic(file_, "old").ok());
  fs::create_directory(dir_ / "merge-queue.json.tmp");  // the .tmp cannot be opened as a file
  EXPECT_FALSE(save_json_atomic(file_, "new").ok());
  // The old text survives because the new one goes to the .tmp file first and takes the real name
  // only once it is written.
  EXPECT_EQ(read(file_), "old");
}

TEST_F(QueueFileSave, AnOlderTextNeverReplacesANewerOne) {
  QueueFile q(file_);
  const auto first = q.next_sequence(), second = q.next_sequence();
  ASSERT_TRUE(q.save(second, "second").ok());
  // An outdated save reports success although it writes nothing, so a caller that lost the race
  // sees no error.
  ASSERT_TRUE(q.save(first, "first").ok());
  EXPECT_EQ(read(file_), "second");

  // Two savers racing: the file is always one whole text.
  std::vector<std::string> texts;
  // Each text is 200000 copies of one letter, a to d. A cut or mixed file would match none of the
  // four.
  for (int i = 0; i < 4; ++i) texts.push_back(std::string(200000, static_cast<char>('a' + i)));
  std::jthread a([&] {
    // Taking a number and saving are two steps, so the other thread may save a newer text in
    // between. This thread writes only a and b, the other only c and d.
    for (int i = 0; i < 50; ++i) (void)q.save(q.next_sequence(), texts[i % 2]);
  });
  std::jthread b([&] {
    for (int i = 0; i < 50; ++i) (void)q.save(q.next_sequence(), texts[2 + i % 2]);
  });
  // Both threads must be done before the file is read; left to their destructors, the joins would
  // come after the read.
  a.join();
  b.join();
  const std::string final_text = read(file_);
  EXPECT_NE(std::find(texts.begin(), texts.end(), final_text), texts.end());
}

}  // namespace
}  // namespace keslo
