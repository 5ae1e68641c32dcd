/*
 * Hands local paths to the desktop as file URIs, either to the default application or over the
 * session bus to the file manager, waiting for each call and returning GLib's error text on
 * failure.
 */
#include "platform/shell/opener.h"

#include <gio/gio.h>

#include <filesystem>

namespace keslo::shell {

namespace {

// Takes over the error and frees it; null yields "Unknown error".
std::string take_message(GError* err) {
  std::string text = err && err->message ? err->message : "Unknown error";
  g_clear_error(&err);
  return text;
}

std::string uri_of(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

}  // namespace

Status open_with_default_app(const std::string& path) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri_of(path).c_str(), nullptr, &err)) {
    return error(take_message(err));
  }
  return {};
}

Status show_in_file_manager(const std::string& path) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus) {
    const std::string uri = uri_of(path);
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // No file manager answers on the bus: show the folder that holds the item instead.
  std::string why = take_message(err);
  // For "/a/b.txt" this opens "/a". A bare "b.txt" has no parent, so the bus error is returned, as
  // it also is when opening the folder fails.
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && open_with_default_app(parent.string())) return {};
  return error(why);
}

}  // namespace keslo::shell
