#include "round_trip/matter_store.h"

#include <mutex>

#include "round_trip/key_folder.h"

namespace keslo {
namespace {

// Guards the installed store pointer only; a leaf lock.
std::mutex g_store_mutex;
std::shared_ptr<MatterStore> g_store;

// The process-wide matter lock: creating a matter and storing a mapping take it. Taken after an
// engine mutex, never before one.
std::mutex g_matter_lock;

std::shared_ptr<MatterStore> current_store() {
  std::lock_guard lock(g_store_mutex);
  return g_store;
}

bool is_matter_id(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

void set_matter_store(std::shared_ptr<MatterStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store = std::move(store);
}

Result<Matter> load_matter(std::string_view id) {
  // The id becomes a file name: nothing else may reach the store.
  if (!is_matter_id(id)) return error("Unknown matter");
  auto store = current_store();
  if (store) return store->load(id);
  if (!key_folder()) return error("The key folder isn't set up");
  // Without a store no matter was ever saved in the folder.
  return error("This matter no longer exists");
}

Status store_round_trip_codes(std::string_view id, const nlohmann::json& mapping) {
  auto version = mapping.is_object() ? mapping.find("version") : mapping.end();
  bool known_form = mapping.is_object() && version != mapping.end() && version->is_number_integer() &&
                    *version == 1 && mapping.contains("entries") && mapping["entries"].is_array();
  if (!known_form) return error("The worker returned codes in an unknown form");

  std::lock_guard lock(g_matter_lock);
  auto matter = load_matter(id);
  if (!matter) return error(matter.error());
  auto store = current_store();
  if (!store) return error("This matter no longer exists");
  return store->save_mapping(id, mapping);
}

}  // namespace keslo
