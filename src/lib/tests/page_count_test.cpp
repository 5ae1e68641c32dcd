// Page counting: the real runtime's Python on real PDFs, an interpreter that records what it
// was given, and the strict reading of what it prints.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/page_counts.h"
#include "lib/tests/command_test_support.h"

namespace keslo::testing {
namespace {

// Binary mode keeps the bytes as they are, including the zero bytes that separate the recorded
// arguments.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// qpdf's own count, or -1 when it cannot open the file.
int qpdf_pages(const fs::path& pdf) {
  std::string cmd = "qpdf --show-npages '" + pdf.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 64> buf{};
  std::string out;
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  int rc = ::pclose(p);
  // A missing qpdf also lands here, since the shell then exits with an error and prints nothing to
  // the pipe.
  if (rc != 0 || out.empty()) return -1;
  return std::stoi(out);
}

// Feeds one list with good, broken, missing and locked files to the shipped runtime. A file that
// can't be counted gives null in its own place and doesn't fail the call.
TEST(PageCounts, RealRuntimeCountsPdfsAndGivesNullForTheRest) {
  auto runtime = shipped_runtime();
  ASSERT_TRUE(runtime) << runtime.error();
  Harness h(runtime);
  const fs::path one = h.dir.path() / "one.pdf";
  // Quotes, backslashes and a letter outside ASCII in the name test that the path survives its
  // trip to the interpreter.
  const fs::path three = h.dir.path() / "quote \"back\\slash\" é.pdf";
  const fs::path locked = h.dir.path() / "locked.pdf";
  const fs::path text = h.dir.path() / "notes.pdf";
  make_pdf(one, 1);
  make_pdf(three, 3);
  make_pdf(locked, 2, "secret");
  std::ofstream(text) << "just text";

  // The three-page file is listed twice, and the answer has six entries: results go by position
  // and duplicates aren't merged.
  const std::vector<fs::path> paths = {one, three, text, h.dir.path() / "missing.pdf", locked, three};
  Json args = {{"paths", Json::array()}};
  for (const auto& p : paths) args["paths"].push_back(p.string());
  auto got = h.call("page_counts", args);
  ASSERT_TRUE(got.ok) << got.err;
  EXPECT_EQ(got.value.dump(), "[1,3,null,null,null,3]");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const int expected = qpdf_pages(paths[i]);
    // qpdf is a second opinion where it can open the file. Where it gives -1, the fixed list above
    // is the only check.
    if (expected >= 0) {
      EXPECT_EQ(got.value[i], expected) << paths[i];
    }
  }
}

// An interpreter that writes down its arguments, environment and input, then prints a reply.
struct FakePython {
  TempDir dir;
  WorkerRuntime runtime;
  // The reply is kept in a file and printed with cat, so its bytes need no shell quoting.
  // Arguments are recorded with a zero byte after each, which keeps their borders visible, and the
  // input is read to its end before the reply goes out.
  explicit FakePython(const std::string& reply, int status = 0) {
    const fs::path script = dir.path() / "python3";
    std::ofstream(dir.path() / "reply", std::ios::binary) << reply;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "d='" << dir.path().string() << "'\n"
                          << "printf '%s\\0' \"$@\" > \"$d/argv\"\n"
                          << "cat > \"$d/stdin\"\n"
                          << "env > \"$d/env\"\n"
                          << "echo 'noise on stderr' >&2\n"
                          << "cat \"$d/reply\"\n"
                          << "exit " << status << "\n";
    ::chmod(script.c_str(), 0755);
    runtime.root = dir.path();
    runtime.python = script;
    runtime.env = {{"PYTHONHOME", "/fake/home"}, {"PYTHONUTF8", "1"}};
  }
  // Recording the arguments is the script's first step, so the file exists if the script ran at
  // all.
  bool ran() const { return fs::exists(dir.path() / "argv"); }
};

TEST(PageCounts, RequestArgumentsAndEnvironmentReachTheInterpreter) {
  ::setenv("PYTHONPATH", "/should/not/leak", 1);
  FakePython fake("[2,null]\n", 1);
  auto counts = count_pages(fake.runtime, {"/a \"q\" \\ é.pdf", "/b.pdf"});
  ::unsetenv("PYTHONPATH");
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (PageCounts{2u, std::nullopt}));  // the exit status does not count
  // The paths travel as a JSON array on standard input: quotes and backslashes are escaped and the
  // accented letter stays as it is.
  EXPECT_EQ(read_all(fake.dir.path() / "stdin"), R"(["/a \"q\" \\ é.pdf","/b.pdf"])");

  const std::string argv = read_all(fake.dir.path() / "argv");
  // The length is given because the literal contains zero bytes and would otherwise end at the
  // first: -I, zero, -c, zero and a line end make 7 bytes. The script text itself thus begins with
  // a line end.
  ASSERT_EQ(argv.rfind(std::string("-I\0-c\0\n", 7), 0), 0u) << argv;
  EXPECT_NE(argv.find("pikepdf"), std::string::npos);
  const std::string env = read_all(fake.dir.path() / "env");
  // PYTHONPATH was set in this process, so its absence shows that it was dropped on the way, while
  // the runtime's own variables arrive.
  EXPECT_EQ(env.find("PYTHONPATH="), std::string::npos);
  EXPECT_NE(env.find("PYTHONHOME=/fake/home\n"), std::string::npos);
}

TEST(PageCounts, AnEmptyListStartsNoProcess) {
  FakePython fake("[]");
  auto counts = count_pages(fake.runtime, {});
  ASSERT_TRUE(counts);
  EXPECT_TRUE(counts->empty());
  // The fake would have replied with an empty list as well, so this check alone tells a skipped
  // process from one that ran.
  EXPECT_FALSE(fake.ran());
}

TEST(PageCounts, OutputIsReadStrictly) {
  struct Case {
    std::string output;
    std::string expected;  // the counts as JSON, or the rejection text
  };
  const std::vector<Case> cases = {
      {"[1,null,3]\n", "[1,null,3]"},
      {" \t\r\n[ 4294967295 , 0 ]\r\n", "[4294967295,0]"},
      {"[]", "[]"},
      {"", "page count failed: EOF while parsing a value at line 1 column 0"},
      {"Traceback (most recent call last):\n", "page count failed: expected a list at line 1 column 1"},
      {"[4294967296]", "page count failed: invalid value: a number out of range for a page count at line 1 column 11"},
      {"[-1]", "page count failed: invalid value: a negative number, expected a page count at line 1 column 2"},
      {"[1.0]", "page count failed: invalid type: a number with a fraction or exponent, expected a page count at line 1 column 3"},
      {"[1]\n[2]", "page count failed: trailing characters at line 2 column 1"},
      {"[1,]", "page count failed: expected a page count or null at line 1 column 4"},
      {"[01]", "page count failed: invalid number: leading zero at line 1 column 3"},
      {"[\"3\"]", "page count failed: expected a page count or null at line 1 column 2"},
      {"{}", "page count failed: expected a list at line 1 column 1"},
      {"[1", "page count failed: EOF while parsing a list at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto got = parse_page_counts(c.output);
    std::string answer;
    if (got) {
      Json list = Json::array();
      // An absent count becomes JSON null, so the result can be compared as text with the expected
      // column.
      for (const auto& n : *got) list.push_back(n ? Json(*n) : Json());
      answer = list.dump();
    } else {
      answer = got.error();
    }
    EXPECT_EQ(answer, c.expected) << "output: " << c.output;
  }
  // A damaged runtime that prints nothing and exits 0 is still a failure.
  FakePython silent("", 0);
  auto got = count_pages(silent.runtime, {"/a.pdf"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "page count failed: EOF while parsing a value at line 1 column 0");
}

TEST(PageCounts, ARequestThatCannotBeWrittenGivesTheSystemsText) {
  ignore_sigpipe();  // as the app does first: a write to a closed pipe fails instead of ending it
  TempDir dir;
  WorkerRuntime runtime;
  runtime.python = dir.path() / "python3";
  // It closes its input without reading and prints an answer that would parse.
  std::ofstream(runtime.python) << "#!/bin/sh\nexec 0<&-\necho '[1]'\n";
  ::chmod(runtime.python.c_str(), 0755);
  // More than a pipe holds, so the write meets the closed end whenever the script gets there.
  std::vector<std::string> paths(3000, "/" + std::string(100, 'p') + ".pdf");
  // Each path is 105 characters, so 3000 of them make over 315,000 bytes, well beyond the usual 64
  // KiB pipe on Linux.
  auto got = count_pages(runtime, paths);
  ASSERT_FALSE(got);
  // The failed write decides the outcome, even though the script printed a list that would parse.
  EXPECT_EQ(got.error(), "Broken pipe");
}

TEST(PageCounts, AnInterpreterThatCannotStartGivesTheSystemsText) {
  WorkerRuntime runtime;
  runtime.python = "/nonexistent/python3";
  auto got = count_pages(runtime, {"/a.pdf"});
  ASSERT_FALSE(got);
  // The failure to start the program reaches the caller as the system's text, without the page
  // count prefix used for bad output.
  EXPECT_EQ(got.error(), "No such file or directory");
}

}  // namespace
}  // namespace keslo::testing
