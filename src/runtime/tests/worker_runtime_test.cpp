/*
 * Tests how a runtime and its worker script are found, how a downloaded engine is chosen, and what
 * environment the programs are started with. The tests lay out small folder trees in which empty
 * files play python3 and vrm_worker.py, since finding a runtime only needs them to exist.
 * VRM_RUNTIME_DIR and PATH belong to the whole process, so the tests change them through
 * ScopedEnv, which restores them when its scope ends.
 */
#include "runtime/worker_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Sets (or unsets) an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Keeps only the pointer to the name, so pass a literal or something that outlives the object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the change, because setenv may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Two objects for the same variable may be nested: the inner one is destroyed first and puts
  // back what the outer one had set.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void make_python(const fs::path& root) { write_file(root / "python/bin/python3"); }
void make_worker(const fs::path& dir) { write_file(dir / "vrm_worker.py"); }

TEST(WorkerRuntime, LocateShippedRuntimeSearchTable) {
  // V stands for VRM_RUNTIME_DIR's folder, RES for the resource folder; both lie in T.
  struct Case {
    const char* name;
    std::function<void(const fs::path& t)> layout;
    bool with_var;
    bool with_resources;
    const char* root;    // expected root relative to T, or null
    const char* worker;  // expected worker folder relative to T
    const char* error;   // expected sentence, "{T}" standing for T
  };
  // The cases fix the search order for the root: V/runtime, V, RES/runtime, RES. They also show
  // that the worker may lie in the root, in V, beside V or in RES, and that the root and the
  // worker can come from different places. Paths are compared as written, so the worker beside V
  // is expected as "V/../worker" and not in its shortened form.
  const Case cases[] = {
      {"runtime sub-folder of V", [](auto& t) { make_python(t / "V/runtime"); make_worker(t / "V/worker"); },
       true, true, "V/runtime", "V/worker", nullptr},
      {"python directly in V", [](auto& t) { make_python(t / "V"); make_worker(t / "V/worker"); },
       true, true, "V", "V/worker", nullptr},
      {"V/runtime wins over V", [](auto& t) {
         make_python(t / "V"); make_python(t / "V/runtime"); make_worker(t / "V/runtime/worker"); },
       true, true, "V/runtime", "V/runtime/worker", nullptr},
      {"worker beside a direct root", [](auto& t) { make_python(t / "V"); make_worker(t / "worker"); },
       true, true, "V", "V/../worker", nullptr},
      {"worker only in the resources", [](auto& t) { make_python(t / "V"); make_worker(t / "RES/worker"); },
       true, true, "V", "RES/worker", nullptr},
      {"shipped runtime in the resources", [](auto& t) { make_python(t / "RES/runtime"); make_worker(t / "RES/worker"); },
       false, true, "RES/runtime", "RES/worker", nullptr},
      {"python3 as a link to a file", [](auto& t) {
         // A link to a file counts as python3, while the dangling link and the folder further down
         // don't.
         write_file(t / "real-python");
         fs::create_directories(t / "V/python/bin");
         fs::create_symlink(t / "real-python", t / "V/python/bin/python3");
         make_worker(t / "V/worker"); },
       true, true, "V", "V/worker", nullptr},
      {"no runtime anywhere", [](auto& t) { fs::create_directories(t / "V"); make_worker(t / "V/worker"); },
       true, true, nullptr, nullptr,
       "Bundled runtime not found. Run scripts/bundle-runtime-linux.sh. Looked in: "
       "{T}/V/runtime, {T}/V, {T}/RES/runtime, {T}/RES"},
      {"python3 is a folder", [](auto& t) { fs::create_directories(t / "V/python/bin/python3"); make_worker(t / "V/worker"); },
       true, false, nullptr, nullptr,
       "Bundled runtime not found. Run scripts/bundle-runtime-linux.sh. Looked in: {T}/V/runtime, {T}/V"},
      {"dangling python3 link", [](auto& t) {
         fs::create_directories(t / "V/python/bin");
         fs::create_symlink(t / "gone", t / "V/python/bin/python3"); },
       true, false, nullptr, nullptr,
       "Bundled runtime not found. Run scripts/bundle-runtime-linux.sh. Looked in: {T}/V/runtime, {T}/V"},
      {"no candidates at all", [](auto&) {}, false, false, nullptr, nullptr,
       "Bundled runtime not found. Run scripts/bundle-runtime-linux.sh. Looked in: "},
      {"missing worker script", [](auto& t) { make_python(t / "V/runtime"); fs::create_directories(t / "RES/worker"); },
       true, true, nullptr, nullptr, "Worker script not found near {T}/V/runtime"},
      {"worker script that is a folder", [](auto& t) {
         // The name alone isn't enough: a folder called vrm_worker.py is passed over.
         make_python(t / "V"); fs::create_directories(t / "V/worker/vrm_worker.py"); },
       true, false, nullptr, nullptr, "Worker script not found near {T}/V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    c.layout(t.path());
    ScopedEnv var("VRM_RUNTIME_DIR", c.with_var ? std::optional((t / "V").string()) : std::nullopt);
    std::optional<fs::path> res;
    // When `res` stays empty, the RES places are missing from the "Looked in" list as well.
    if (c.with_resources) res = t / "RES";

    RuntimeStatus status = locate_shipped_runtime(res);
    if (c.error) {
      ASSERT_FALSE(status.ok());
      std::string want = c.error;
      // Replaces each "{T}": the sentence for no runtime anywhere has four.
      for (auto at = want.find("{T}"); at != std::string::npos; at = want.find("{T}"))
        want.replace(at, 3, t.path().string());
      EXPECT_EQ(status.error(), want);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.error();
    // Only the root is resolved through links. Below it python3 stays as it is, so in the link
    // case the result is V/python/bin/python3 and not real-python. The worker path isn't resolved
    // either.
    EXPECT_EQ(status->root, fs::canonical(t / c.root));
    EXPECT_EQ(status->python, fs::canonical(t / c.root) / "python/bin/python3");
    EXPECT_EQ(status->worker, t / c.worker / "vrm_worker.py");
  }
}

TEST(WorkerRuntime, OpenRuntimeOfADownloadedEngine) {
  TempDir t;
  ScopedEnv var("VRM_RUNTIME_DIR", std::nullopt);
  make_python(t / "engines/0123456789abcdef");
  fs::create_directories(t / "engines/empty");

  // An engine has no worker of its own: without the app's, it cannot run.
  auto no_worker = open_runtime(t / "engines/0123456789abcdef", t / "RES");
  ASSERT_FALSE(no_worker.ok());
  EXPECT_EQ(no_worker.error(), "The app's worker scripts are missing. Reinstall the app.");

  // Nothing changes in the engine folder; the app's worker script alone makes the same engine
  // usable.
  make_worker(t / "RES/worker");
  auto ok = open_runtime(t / "engines/0123456789abcdef", t / "RES");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->worker, t / "RES/worker/vrm_worker.py");

  // This folder exists but has no python3, which is reported with its path even though the worker
  // is now there.
  auto incomplete = open_runtime(t / "engines/empty", t / "RES");
  ASSERT_FALSE(incomplete.ok());
  EXPECT_EQ(incomplete.error(), "The OCR engine is incomplete: " + (t / "engines/empty").string());
}

TEST(WorkerRuntime, ChooseRuntimeWithoutAnEngineEntryUsesTheShippedOne) {
  TempDir t;
  make_python(t / "RES/runtime");
  make_worker(t / "RES/worker");
  {
    ScopedEnv var("VRM_RUNTIME_DIR", std::nullopt);
    // This relies on the build having no engine entry; with one, the shipped runtime wouldn't be
    // the choice.
    auto status = choose_runtime(t / "RES");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->root, t / "RES/runtime");
  }
  {
    // Set but empty still counts as set: the search starts at "runtime" and "".
    ScopedEnv var("VRM_RUNTIME_DIR", "");
    // The list holds the base folders, here "" and RES. The search tries each one's "runtime"
    // sub-folder before the folder itself, so two bases give four places.
    auto roots = runtime_roots(t / "RES");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], fs::path(""));
  }
}

TEST(WorkerRuntime, ChooseRuntimeWithAnEngineEntry) {
  TempDir t;
  make_worker(t / "RES/worker");
  make_python(t / "RES/runtime");
  // The size gives the "75 MB" below: 75988611 divided by 1000000 is 75.99, cut down to 75.
  // Rounding would give 76, and units of 1048576 bytes would give 72.
  const Pin engine{"5dfda9a7ae3f2b3d", "https://example.invalid/r.tar.zst", 75988611, "00"};
  const std::string downloading =
      "The OCR engine (75 MB) is downloading. It's needed once, after installing or updating.";
  ScopedEnv var("VRM_RUNTIME_DIR", std::nullopt);

  // RES holds a complete shipped runtime, yet it isn't used as a fallback once there is an engine
  // entry.
  auto no_folder = choose_runtime_with(engine, std::nullopt, t / "RES");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), downloading);
  // A folder with the right name but no python3 still counts as not installed. The answer is the
  // download sentence, not the "incomplete" one of open_runtime.
  fs::create_directories(t / "engines/5dfda9a7ae3f2b3d");
  auto not_installed = choose_runtime_with(engine, t / "engines", t / "RES");
  ASSERT_FALSE(not_installed.ok());
  EXPECT_EQ(not_installed.error(), downloading);

  // The first field of the entry is the name of the engine's folder under "engines".
  make_python(t / "engines/5dfda9a7ae3f2b3d");
  auto installed = choose_runtime_with(engine, t / "engines", t / "RES");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(installed->root, t / "engines/5dfda9a7ae3f2b3d");
  EXPECT_EQ(installed->worker, t / "RES/worker/vrm_worker.py");

  // The variable wins over the manifest.
  make_python(t / "V");
  ScopedEnv set("VRM_RUNTIME_DIR", (t / "V").string());
  // The same missing engines folder gave the download sentence above, so the variable must be
  // looked at before the engine entry.
  auto overridden = choose_runtime_with(engine, std::nullopt, t / "RES");
  ASSERT_TRUE(overridden.ok()) << overridden.error();
  EXPECT_EQ(overridden->root, t / "V");
}

TEST(WorkerRuntime, EnvironmentPairsAndInheritedPath) {
  TempDir t;
  make_python(t / "R");
  {
    ScopedEnv path("PATH", "/usr/bin:/bin");
    WorkerRuntime rt = build_worker_runtime(t / "R", t / "W");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::string r = (t / "R").string();
    // Compared as a list, so the order counts as well; the last check of this test relies on PATH
    // being first.
    EXPECT_EQ(rt.env, (Pairs{{"PATH", r + "/bin:/usr/bin:/bin"},
                             {"PYTHONHOME", r + "/python"},
                             {"PYTHONNOUSERSITE", "1"},
                             {"PYTHONDONTWRITEBYTECODE", "1"},
                             {"PYTHONUTF8", "1"},
                             {"PYTHONUNBUFFERED", "1"},
                             {"TESSDATA_PREFIX", r + "/tessdata"},
                             {"OMP_THREAD_LIMIT", "1"}}));
  }
  // Without an inherited PATH there must be no trailing colon, because an empty element in PATH
  // means the current directory.
  ScopedEnv path("PATH", std::nullopt);
  EXPECT_EQ(build_worker_runtime(t / "R", t / "W").env[0].second, (t / "R/bin").string());
}

TEST(WorkerRuntime, ChildGetsTheAppEnvironmentWithoutPythonPath) {
  TempDir t;
  make_python(t / "R");
  ScopedEnv pythonpath("PYTHONPATH", "/somewhere/else");
  ScopedEnv mine("KESLO_FROM_APP", "kept");
  ScopedEnv home("PYTHONHOME", "/wrong");
  WorkerRuntime rt = build_worker_runtime(t / "R", t / "W");
  // Run without arguments, env prints its own environment, which shows exactly what a child
  // receives.
  auto run = run_captured(runtime_spawn_options(rt, "/usr/bin/env", {}));
  ASSERT_TRUE(run.ok()) << run.error();
  // The added newline lets the first variable be found as "\nNAME=" too, so a match can't start in
  // the middle of a longer name.
  const std::string out = "\n" + run->out;
  EXPECT_EQ(out.find("PYTHONPATH="), std::string::npos);
  EXPECT_NE(out.find("\nKESLO_FROM_APP=kept\n"), std::string::npos);
  EXPECT_NE(out.find("\nPYTHONHOME=" + (t / "R/python").string() + "\n"), std::string::npos);
  // The runtime's value must replace the inherited one; passing on both would leave it to the
  // child which one it uses.
  EXPECT_EQ(out.find("PYTHONHOME=/wrong"), std::string::npos);
}

}  // namespace
}  // namespace keslo
