#include "engine/worker_io.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <string>
#include <vector>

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
  ExitStatus end;
};

// Runs the fake worker with the given prelude steps and request, the way the runner does.
Conversation converse(const std::vector<std::string>& prelude, const std::string& request) {
  SpawnOptions options;
  options.program = "/usr/bin/python3";
  options.args = {std::string(std::getenv("KESLO_SOURCE_DIR")) + "/src/engine/tests/fake_worker.py", "-"};
  options.args.insert(options.args.end(), prelude.begin(), prelude.end());
  options.env = current_environment();
  auto child = spawn_process(options);
  EXPECT_TRUE(child.ok());
  Conversation c;
  if (!child) return c;
  run_worker_conversation(
      std::move(child->stdin_fd), std::move(child->stdout_fd), std::move(child->stderr_fd), request,
      [&](std::string l) { c.out.push_back(std::move(l)); }, [&](std::string l) { c.err.push_back(std::move(l)); });
  auto status = wait_process(child->pid);
  if (status) c.end = *status;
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
  EXPECT_EQ(c.end.code, 0);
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
  EXPECT_EQ(c.end.code, 5);
  EXPECT_EQ(c.out, (std::vector<std::string>{"bye"}));
}

}  // namespace
}  // namespace keslo
