#include "engine/worker_io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace keslo {
namespace {

TEST(WorkerLines, DecodeAndTrim) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"dos line\r", "dos line"},
      {"  lead kept \t ", "  lead kept"},
      {"nbsp\xC2\xA0\xE3\x80\x80", "nbsp"},             // U+00A0, U+3000
      {"zero-width\xE2\x80\x8B", "zero-width\xE2\x80\x8B"},  // U+200B is not White_Space
      {"bad \xFF here", "bad \xEF\xBF\xBD here"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {" \t\r", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_worker_line(c.bytes), c.text) << c.bytes;
}

TEST(WorkerLines, SplitterNeverCutsALine) {
  std::string stream = "one\r\n\ntwo \xE2\x82\xAC\n" + std::string(20000, 'x') + "\nlast";
  std::vector<std::string> whole, bytewise;
  LineSplitter a([&](std::string l) { whole.push_back(std::move(l)); });
  a.feed(stream);
  a.finish();
  LineSplitter b([&](std::string l) { bytewise.push_back(std::move(l)); });
  for (char c : stream) b.feed(std::string_view(&c, 1));
  b.finish();
  std::vector<std::string> expected{"one", "", "two \xE2\x82\xAC", std::string(20000, 'x'), "last"};
  EXPECT_EQ(whole, expected);
  EXPECT_EQ(bytewise, expected);
}

struct Conversation {
  std::vector<std::string> out, err;
  int status = -1;
};

// Runs the fake worker with the given prelude steps and request, the way the runner does.
Conversation converse(const std::vector<std::string>& prelude, const std::string& request) {
  std::string script = std::string(std::getenv("KESLO_SOURCE_DIR")) + "/src/engine/tests/fake_worker.py";
  std::vector<std::string> args{"/usr/bin/python3", script, "-"};
  args.insert(args.end(), prelude.begin(), prelude.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);

  Conversation c;
  run_worker_conversation(
      in[1], out[0], err[0], request, [&](std::string l) { c.out.push_back(std::move(l)); },
      [&](std::string l) { c.err.push_back(std::move(l)); });
  waitpid(pid, &c.status, 0);
  return c;
}

std::string sha256_hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  char buf[3];
  for (unsigned char b : digest) {
    snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

TEST(WorkerConversation, LargeRequestWhileWorkerFloodsStderrFirst) {
  // The worker writes 1 MiB to stderr before it reads a 1 MiB request: a runner that wrote the
  // whole request first, or read one stream after the other, would hang here.
  std::string filler(1 << 20, 'r');
  std::string request = R"({"options":{"steps":[{"report_request":true},{"print":"{\"t\":\"done\",\"code\":0}"}]},"pad":")" +
                        filler + "\"}";
  auto c = converse({R"({"stderr_bytes":1048576})"}, request);
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 0);
  EXPECT_EQ(c.err.size(), 1024u);
  ASSERT_EQ(c.out.size(), 2u);
  EXPECT_EQ(c.out[0], R"({"t": "log", "msg": ")" + std::to_string(request.size()) + " " + sha256_hex(request) + "\"}");
}

TEST(WorkerConversation, LongLinesFinalLineAndLossyBytes) {
  std::string long_line(100000, 'y');
  std::string request = R"({"options":{"steps":[{"print":")" + long_line +
                        R"("},{"raw_hex":"6f6b20ff0d0a"},{"stderr":"  warn  "},{"raw_hex":"6e6f206c66"}]}})";
  auto c = converse({}, request);
  EXPECT_EQ(c.out, (std::vector<std::string>{long_line, "ok \xEF\xBF\xBD", "no lf"}));
  EXPECT_EQ(c.err, (std::vector<std::string>{"  warn"}));
}

TEST(WorkerConversation, WorkerThatNeverReadsItsRequest) {
  // The worker exits without reading: the write fails (EPIPE, not a SIGPIPE that would end the
  // test process) and the conversation still ends with the worker's lines.
  std::string request(4 << 20, ' ');
  auto c = converse({R"({"skip_read":true})", R"({"print":"bye"})", R"({"exit":5})"}, request);
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 5);
  EXPECT_EQ(c.out, (std::vector<std::string>{"bye"}));
}

}  // namespace
}  // namespace keslo
