/*
 * Asks GIO to trash one path and turns a GError into a failed Status.
 */
#include "platform/trash.h"

#include <gio/gio.h>

namespace keslo {

Status move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (ok) return {};
  // The text is copied before the error that owns it is freed.
  std::string message = err != nullptr && err->message != nullptr ? err->message : "unknown error";
  if (err != nullptr) g_error_free(err);
  return error(message);
}

}  // namespace keslo
