// The app is killed in the middle of a batch: nothing may be lost or left behind.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/queue_restore.h"
#include "platform/process.h"
#include "platform/tests/temp_dir.h"

namespace keslo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

std::string file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// The process's state letter and parent, or nothing once it is gone.
std::optional<std::pair<char, pid_t>> proc_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  auto paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(paren + 2));
  char state;
  pid_t ppid;
  rest >> state >> ppid;
  return std::pair{state, ppid};
}

bool alive(pid_t pid) {
  auto stat = proc_stat(pid);
  return stat && stat->first != 'Z';
}

std::set<pid_t> children_of(pid_t parent) {
  std::set<pid_t> found;
  for (auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    auto stat = proc_stat(pid);
    if (stat && stat->second == parent) found.insert(pid);
  }
  return found;
}

std::vector<std::string> partials_under(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().find(".vrm-partial") != std::string::npos) found.push_back(it->path());
  }
  return found;
}

TEST(EngineFault, KilledMidBatchLosesNothingAndLeavesNothing) {
  TempDir dir;
  fs::path data = dir.path() / "data", input = dir.path() / "in";
  fs::create_directories(data);
  fs::create_directories(input);

  // PDFs of noisy photos, slow enough to compress that the batch is still running when the app
  // is killed.
  constexpr int kFiles = 40;
  SpawnOptions generator;
  generator.program = "/usr/bin/python3";
  generator.env = current_environment();
  generator.args = {"-c", R"(
import io, random, sys
import img2pdf
from PIL import Image
rng = random.Random(5)
for n in range(int(sys.argv[2])):
    image = Image.frombytes("RGB", (1200, 1200), rng.randbytes(1200 * 1200 * 3))
    buffer = io.BytesIO()
    image.save(buffer, format="JPEG", quality=98)
    with open(f"{sys.argv[1]}/scan-{n}.pdf", "wb") as f:
        f.write(img2pdf.convert(buffer.getvalue()))
)",
                    input.string(), std::to_string(kFiles)};
  auto made = run_captured(generator);
  ASSERT_TRUE(made.ok() && made->status.code == 0) << (made.ok() ? made->err : made.error());
  std::map<fs::path, std::string> originals;
  for (auto& entry : fs::directory_iterator(input)) originals[entry.path()] = file_digest(entry.path());
  ASSERT_EQ(originals.size(), static_cast<std::size_t>(kFiles));

  fs::path keep_awake_pid = dir.path() / "keep-awake.pid";
  SpawnOptions host;
  host.program = std::string(std::getenv("KESLO_BIN_DIR")) + "/engine_fault_host";
  host.args = {data.string(), input.string(), keep_awake_pid.string()};
  host.env = current_environment();
  host.streams = ChildStreams::Inherit;
  auto app = spawn_process(host);
  ASSERT_TRUE(app.ok()) << app.error();
  // Whatever fails below, the app and its workers do not outlive the test.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (reaped) return;
      (void)kill_group(pid, SIGKILL);
      (void)wait_process(pid);
    }
  } reaper{app->pid};

  // The first queue save, taken while workers run.
  fs::path queue = data / "compress-queue.json";
  nlohmann::json saved;
  std::set<pid_t> workers;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(queue);
    saved = nlohmann::json::parse(in, nullptr, false);
    if (saved.is_object() && !saved["in_flight"].empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(saved.is_object() && !saved["in_flight"].empty()) << "no queue save while workers ran";
  // The keep-awake wrapper writes its file in its own time.
  for (deadline = std::chrono::steady_clock::now() + 60s;
       !fs::exists(keep_awake_pid) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(keep_awake_pid));
  pid_t keep_awake = 0;
  std::ifstream(keep_awake_pid) >> keep_awake;
  ASSERT_GT(keep_awake, 1);

  // Every worker (and the keep-awake process) is a child of the app.
  workers = children_of(app->pid);
  ASSERT_GE(workers.size(), 2u);
  ASSERT_EQ(kill(app->pid, SIGKILL), 0);
  auto status = wait_process(app->pid);
  reaper.reaped = true;
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);

  // Soon no worker and no keep-awake process is left; the deadline is for a busy machine.
  std::set<pid_t> watched = workers;
  watched.insert(keep_awake);
  deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    for (pid_t pid : watched) any = any || alive(pid);
    if (!any) break;
    std::this_thread::sleep_for(50ms);
  }
  for (pid_t pid : watched) EXPECT_FALSE(alive(pid)) << "process " << pid << " outlived the app";

  // The queue file on disk still lists every job, and no original changed.
  std::ifstream in(queue);
  auto last = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(last.is_object());
  std::set<fs::path> listed;
  for (const auto& job : last["jobs"]) listed.insert(job["input"].get<std::string>());
  std::set<fs::path> expected;
  for (const auto& [path, digest] : originals) expected.insert(path);
  EXPECT_EQ(listed, expected);
  for (const auto& [path, digest] : originals) EXPECT_EQ(file_digest(path), digest) << path;

  // A worker killed in the middle of its work deletes its partial itself. One that had just
  // finished when the app died leaves its finished partial for the next start, which deletes
  // what the queue file recorded: every partial left must be recorded there.
  std::set<std::string> recorded;
  for (const auto& record : last["in_flight"]) {
    for (const auto& path : record["partials"]) recorded.insert(path.get<std::string>());
  }
  for (const auto& left : partials_under(input)) EXPECT_TRUE(recorded.count(left)) << left << " is not recorded";
  auto stored = read_queue_file(queue);
  ASSERT_TRUE(stored);
  for (const auto& record : stored->in_flight) recover_in_flight(record);
  EXPECT_EQ(partials_under(input), std::vector<std::string>{});
}

}  // namespace
}  // namespace keslo
