/*
 * Guards a data folder with a file lock and uses the session bus to reach the process that holds
 * it. claim_data_folder runs first: it makes the folder, tries the lock and, when the lock stays
 * taken, calls Present on the holder. The holder must have called answer_later_starts for that
 * call to find anything. Both sides derive the bus name from the folder path through bus_name_for,
 * so they must be given the same folder.
 */
#include "platform/shell/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace keslo::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kObjectPath = "/com/quernwald/rirudeve/Instance";
constexpr const char* kInterface = "com.quernwald.rirudeve.Instance";

// The bus name is per data folder, so that instances on different folders (tests, other
// users of one session) never meet.
std::string bus_name_for(const fs::path& data_dir) {
  // Symlinks and different spellings of one folder must give one name, so the path is resolved
  // first. If that fails, the path is hashed as given.
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(data_dir, ec);
  const std::string text = (ec ? data_dir : canonical).string();
  std::uint64_t hash = 1469598103934665603ull;
  // Read as unsigned char, so bytes above 127 are not sign-extended before the xor.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char suffix[24];
  // The "d" is needed because an element of a well-known bus name may not begin with a digit. With
  // 16 hex digits and the terminator it takes 18 of the 24 bytes.
  std::snprintf(suffix, sizeof suffix, "d%016llx", static_cast<unsigned long long>(hash));
  return std::string(kInterface) + "." + suffix;
}

void ask_running_instance_to_present(const fs::path& data_dir) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  // Waits at most 5000 ms. NO_AUTO_START keeps the bus from launching a service for the name, and
  // a failed call is simply dropped.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name_for(data_dir).c_str(), kObjectPath, kInterface, "Present", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

// Only the last folder gets mode 0700: missing parents get the default mode, and an existing
// folder keeps its own. EEXIST covers another process creating it after the check.
bool make_private_folder(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir.parent_path(), ec);
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

InstanceRole claim_data_folder(const fs::path& data_dir, bool wait_for_predecessor) {
  if (!make_private_folder(data_dir)) return InstanceRole::unguarded;
  // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep the
  // folder locked after this process ended.
  int fd = ::open((data_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceRole::unguarded;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return InstanceRole::unguarded;
    }
    // A relaunch tries again every 50 ms for about 30 seconds, then hands over like an ordinary
    // second start.
    if (!wait_for_predecessor || std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      ask_running_instance_to_present(data_dir);
      return InstanceRole::handed_over;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The descriptor stays open for the life of the process: closing it would let go.
  return InstanceRole::primary;
}

void answer_later_starts(const fs::path& data_dir, std::function<void()> present) {
  static const char* kIntrospection =
      "<node><interface name='com.quernwald.rirudeve.Instance'>"
      "<method name='Present'/></interface></node>";
  struct Server {
    std::function<void()> present;
    GDBusNodeInfo* node = nullptr;
  };
  // Not deleted here: the bus callbacks keep this bare pointer for as long as the name is owned.
  auto* server = new Server{std::move(present), g_dbus_node_info_new_for_xml(kIntrospection, nullptr)};

  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer data) {
        // Runs before the reply, so the caller's wait ends only once `present` has returned.
        static_cast<Server*>(data)->present();
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr, nullptr, {}};

  // ALLOW_REPLACEMENT and REPLACE together let a newer owner take the name over from an older one.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, bus_name_for(data_dir).c_str(),
      static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT |
                                      G_BUS_NAME_OWNER_FLAGS_REPLACE),
      [](GDBusConnection* bus, const char*, gpointer data) {
        auto* s = static_cast<Server*>(data);
        // Registered when the bus is acquired, before the name is requested, so a caller that
        // finds the name also finds the object.
        g_dbus_connection_register_object(bus, kObjectPath, s->node->interfaces[0], &vtable, s,
                                          nullptr, nullptr);
      },
      nullptr, nullptr, server, nullptr);
}

}  // namespace keslo::shell
