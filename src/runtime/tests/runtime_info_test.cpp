/*
 * Tests runtime_info against the real bundled runtime and against shell scripts standing in for
 * Python and Tesseract. The scripts are placed where the runtime expects its programs,
 * python/bin/python3 and bin/tesseract under a temporary root, and build_worker_runtime turns that
 * root into the status an AppRuntime holds. The remaining tests cover the parallel start of the
 * probes, the language list and the exact JSON when there is no runtime.
 */
#include "runtime/runtime_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Without KESLO_BIN_DIR this is the relative path "resources", looked up from the working
// directory.
fs::path bundled_resources() {
  const char* bin = std::getenv("KESLO_BIN_DIR");
  return fs::path(bin ? bin : "") / "resources";
}

TEST(RuntimeInfo, RealBundledRuntime) {
  // Fails, never skips, when the runtime was not bundled: scripts/bundle-runtime-linux.sh.
  ::unsetenv("VRM_RUNTIME_DIR");
  // The variable has to be unset before this call, because it would take precedence over the
  // resources folder.
  RuntimeStatus status = locate_shipped_runtime(bundled_resources());
  ASSERT_TRUE(status.ok()) << status.error();
  AppRuntime app(status);

  RuntimeInfo info = runtime_info(app);
  EXPECT_TRUE(info.ok) << info.error.value_or("");
  EXPECT_EQ(info.error, std::nullopt);
  EXPECT_EQ(info.root, status->root.string());
  ASSERT_TRUE(info.ocrmypdf.has_value());
  EXPECT_TRUE(info.ocrmypdf->starts_with("14.0.1")) << *info.ocrmypdf;  // Debian's "14.0.1+dfsg1"
  EXPECT_EQ(info.tesseract, "5.3.0");

  // The languages Debian installed, read from its own folder rather than through the runtime.
  std::vector<std::string> installed;
  for (const auto& e : fs::directory_iterator("/usr/share/tesseract-ocr/5/tessdata")) {
    auto name = e.path().filename().string();
    // The 12 cut off below is the length of ".traineddata".
    if (name.ends_with(".traineddata") && name != "osd.traineddata")
      installed.push_back(name.substr(0, name.size() - 12));
  }
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(info.languages, installed);
  EXPECT_NE(std::find(info.languages.begin(), info.languages.end(), "eng"), info.languages.end());

  // A Tesseract that cannot start, in a runtime that is otherwise the real one.
  TempDir t;
  // Links are enough here: Python and the language data stay the real ones, and only Tesseract is
  // replaced.
  fs::create_directory_symlink(status->root / "python", t / "python");
  fs::create_directory_symlink(status->root / "tessdata", t / "tessdata");
  write_file(t / "bin/tesseract", "not a program");
  // build_worker_runtime takes the folder of the worker script, hence parent_path().
  AppRuntime broken(build_worker_runtime(t.path(), status->worker.parent_path()));
  RuntimeInfo b = runtime_info(broken);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.error, "Failed to run: Tesseract");
  EXPECT_TRUE(b.ocrmypdf.has_value());
  EXPECT_EQ(b.tesseract, std::nullopt);
  // The languages come from the folder and not from the program, so they are listed even though
  // Tesseract is silent.
  EXPECT_EQ(b.languages, installed);
}

TEST(RuntimeInfo, ProbeAnswersFromFakePrograms) {
  struct Case {
    const char* name;
    const char* python;     // body of python/bin/python3, null: not present
    const char* tesseract;  // body of bin/tesseract, null: not present
    bool ok;
    const char* error;
    const char* ocrmypdf;
    const char* tess;
  };
  // Output alone isn't enough: "echo 14.0.1; exit 1" counts as silent because of its status, and a
  // line of blanks because trimming leaves nothing. When both are silent, the sentence names
  // ocrmypdf first.
  const Case cases[] = {
      {"both answer", "echo ' 14.0.1 '; echo second", "echo 'tesseract 5.3.0'; echo ' leptonica'",
       true, nullptr, "14.0.1", "5.3.0"},
      {"answer on stderr, every leading prefix removed", "echo 1.2 >&2",
       "echo 'tesseract tesseract 4.1' >&2", true, nullptr, "1.2", "4.1"},
      {"failing exit status", "echo 14.0.1; exit 1", "echo 'tesseract 5'", false,
       "Failed to run: ocrmypdf", nullptr, "5"},
      {"prints nothing", "exit 0", "printf '  \\n'", false, "Failed to run: ocrmypdf, Tesseract",
       nullptr, nullptr},
      {"cannot start", nullptr, nullptr, false, "Failed to run: ocrmypdf, Tesseract", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    fs::create_directories(t / "python/bin");
    fs::create_directories(t / "bin");
    if (c.python) write_script(t / "python/bin/python3", c.python);
    if (c.tesseract) write_script(t / "bin/tesseract", c.tesseract);
    // The worker folder doesn't exist. That is fine here, since build_worker_runtime doesn't check
    // for the script and the probes don't use it.
    AppRuntime app(build_worker_runtime(t.path(), t / "worker"));
    RuntimeInfo info = runtime_info(app);
    EXPECT_EQ(info.ok, c.ok);
    EXPECT_EQ(info.error, c.error ? std::optional<std::string>(c.error) : std::nullopt);
    EXPECT_EQ(info.ocrmypdf, c.ocrmypdf ? std::optional<std::string>(c.ocrmypdf) : std::nullopt);
    EXPECT_EQ(info.tesseract, c.tess ? std::optional<std::string>(c.tess) : std::nullopt);
    EXPECT_TRUE(info.languages.empty());  // no tessdata folder
  }
}

TEST(RuntimeInfo, ProbesRunAtTheSameTime) {
  // Each probe answers only once it has seen the other one start; run one after the other,
  // the first would give up and count as silent.
  TempDir t;
  const std::string a = (t / "a").string(), b = (t / "b").string();
  // Waits at most 100 times 0.1 s, about 10 s, which is well below the 30 s probe limit. If the
  // other file never appears, the last test fails, and its exit status makes the probe count as
  // silent.
  auto rendezvous = [](const std::string& mine, const std::string& other, const char* answer) {
    return "touch " + mine + "; i=0; while [ ! -e " + other + " ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; " +
           "[ -e " + other + " ] && echo " + answer;
  };
  // The two scripts get the file names crossed over, so each one waits for the file that the other
  // creates.
  write_script(t / "python/bin/python3", rendezvous(a, b, "1.0"));
  write_script(t / "bin/tesseract", rendezvous(b, a, "'tesseract 2.0'"));
  AppRuntime app(build_worker_runtime(t.path(), t / "worker"));
  RuntimeInfo info = runtime_info(app);
  EXPECT_TRUE(info.ok) << info.error.value_or("");
}

TEST(RuntimeInfo, LanguagesAndTheAnswerWithoutARuntime) {
  TempDir t;
  for (const char* f : {"eng.traineddata", "osd.traineddata", "deu.traineddata", "notes.txt", "Zulu.traineddata"})
    write_file(t / "tessdata" / f);
  // "Zulu" comes first because upper-case letters sort before lower-case ones by byte. "osd" and
  // the text file are left out.
  EXPECT_EQ(tessdata_languages(t / "tessdata"), (std::vector<std::string>{"Zulu", "deu", "eng"}));
  EXPECT_TRUE(tessdata_languages(t / "missing").empty());

  AppRuntime none(error("The OCR engine (75 MB) is downloading. It's needed once, after installing or updating."));
  // Compares the whole text, so the order of the keys is checked too. Only the error is set; the
  // other fields show their defaults, including `supportsSuspend` as true.
  EXPECT_EQ(runtime_info(none).to_json().dump(),
            R"({"ok":false,"root":null,"error":"The OCR engine (75 MB) is downloading. It's needed once, )"
            R"(after installing or updating.","ocrmypdf":null,"tesseract":null,"languages":[],"supportsSuspend":true})");
}

}  // namespace
}  // namespace keslo
