/*
 * Holds one process-wide optional path behind a mutex: the setter fills it only while it is empty,
 * and the getter hands out a copy taken under the lock.
 */
#include "round_trip/key_folder.h"

#include <mutex>

namespace keslo {
namespace {

std::mutex key_folder_mutex;  // guards key_folder_cell; a leaf lock
std::optional<std::filesystem::path> key_folder_cell;

}  // namespace

void set_key_folder(std::filesystem::path folder) {
  std::lock_guard lock(key_folder_mutex);
  if (!key_folder_cell) key_folder_cell = std::move(folder);
}

std::optional<std::filesystem::path> key_folder() {
  std::lock_guard lock(key_folder_mutex);
  return key_folder_cell;
}

}  // namespace keslo
