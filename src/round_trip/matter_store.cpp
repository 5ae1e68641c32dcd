/*
 * Checks ids and code mappings on their way to the store of matters, and condenses a matter into a
 * summary. Loading by id, the key prefetch and the storing of codes go to the current store, which
 * a test build can swap; listing, forgetting, purging and creating go straight to the process's
 * encrypted store. Storing codes is a load, a comparison and a save under one hold of the matter
 * lock, so no other holder of that lock can change the matter in between.
 */
#include "round_trip/matter_store.h"

#include <set>

#include "round_trip/codes.h"
#include "round_trip/matter_files.h"

namespace keslo {
namespace {

#ifdef KESLO_TEST_BUILD
std::mutex g_override_mutex;  // guards g_override only; a leaf lock
std::shared_ptr<MatterStore> g_override;
#endif

// The store the engine loads from and saves to.
std::shared_ptr<MatterStore> current_store() {
#ifdef KESLO_TEST_BUILD
  {
    std::lock_guard lock(g_override_mutex);
    // The handle is copied under the lock, so a store that is replaced meanwhile lives on until
    // its last user lets go of it.
    if (g_override) return g_override;
  }
#endif
  // The process's store lives to the end of the process: a handle that owns nothing.
  return std::shared_ptr<MatterStore>(std::shared_ptr<void>(), &process_matter_files());
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool known_mapping_form(const nlohmann::json& mapping) {
  if (!mapping.is_object()) return false;
  auto version = mapping.find("version");
  auto entries = mapping.find("entries");
  // 1.0 is a float to nlohmann: only the integer 1 passes.
  return version != mapping.end() && version->is_number_integer() && *version == 1 && entries != mapping.end() &&
         entries->is_array();
}

}  // namespace

nlohmann::ordered_json MatterSummary::to_value() const {
  nlohmann::ordered_json kinds_value = nlohmann::ordered_json::object();
  for (const auto& [kind, count] : kinds) kinds_value[kind] = count;
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["id"] = id;
  value["name"] = name;
  value["created"] = created;
  value["lastUsed"] = lastUsed;
  value["kinds"] = std::move(kinds_value);
  value["files"] = files;
  return value;
}

// Upper and lower case both pass and neither is converted, so the id keeps the spelling that names
// its file.
Status parse_matter_id(std::string_view id) {
  if (id.size() != 16) return error("Unknown matter");
  for (char c : id) {
    if (!is_hex_digit(c)) return error("Unknown matter");
  }
  return {};
}

// Accepts a mapping of any shape: without an array of entries the counts stay empty, and an entry
// that is no object or has no string kind counts as "other".
MatterSummary summarize_matter(const Matter& matter) {
  MatterSummary summary{matter.id, matter.name, matter.created, matter.lastUsed, {}, 0};
  if (!matter.mapping.is_object()) return summary;
  auto entries = matter.mapping.find("entries");
  if (entries == matter.mapping.end() || !entries->is_array()) return summary;
  // A set, so that a file named by several entries counts once: entries with files {a, b} and {b}
  // give 2.
  std::set<std::string> file_names;
  for (const auto& entry : *entries) {
    std::string kind = "other";
    if (entry.is_object()) {
      if (auto k = entry.find("kind"); k != entry.end() && k->is_string()) kind = k->get<std::string>();
      if (auto f = entry.find("files"); f != entry.end() && f->is_object()) {
        for (const auto& item : f->items()) file_names.insert(item.key());
      }
    }
    ++summary.kinds[kind];
  }
  summary.files = file_names.size();
  return summary;
}

std::mutex& matter_lock() {
  // Taken after an engine mutex and before the key lock.
  static std::mutex lock;
  return lock;
}

#ifdef KESLO_TEST_BUILD
void set_matter_store(std::shared_ptr<MatterStore> store) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(store);
}
#endif

// The id becomes a file name: nothing else reaches a store.
Result<Matter> load_matter(std::string_view id) {
  if (Status valid = parse_matter_id(id); !valid) return error(valid.error());
  return current_store()->load(id);
}

Result<Matter> load_matter_with_key_error(std::string_view id, const std::string& key_error) {
  if (Status valid = parse_matter_id(id); !valid) return error(valid.error());
  return current_store()->load_with_key_error(id, key_error);
}

Status prefetch_matter_key() { return current_store()->prefetch_key(); }

Result<std::vector<MatterSummary>> list_matters() { return process_matter_files().list(); }

Status forget_matter(std::string_view id) { return process_matter_files().forget(id); }

std::uint64_t purge_old_matters() { return process_matter_files().purge(); }

Result<MatterSummary> create_matter(std::string_view name) { return process_matter_files().create(name); }

Status store_round_trip_codes(MatterStore& store, std::string_view id, const nlohmann::json& mapping,
                              std::uint64_t now_ms) {
  if (!known_mapping_form(mapping)) return error("The worker returned codes in an unknown form");

  std::lock_guard lock(matter_lock());
  auto matter = store.load(id);
  if (!matter) return error(matter.error());

  static const nlohmann::json kNoEntries = nlohmann::json::array();
  // May point into `matter`, so it has to be used up before `matter` is moved from below.
  const nlohmann::json* stored_entries = &kNoEntries;
  if (matter->mapping.is_object()) {
    if (auto e = matter->mapping.find("entries"); e != matter->mapping.end() && e->is_array()) stored_entries = &*e;
  }
  const CodeMap stored = entries_to_code_map(*stored_entries);
  const CodeMap returned = entries_to_code_map(mapping.at("entries"));
  // The check goes one way: new codes may come, but none may vanish or change. With A=1 stored,
  // {A=1, B=2} is accepted, while {B=2} and {A=3} are refused.
  for (const auto& [code, value] : stored) {
    auto back = returned.find(code);
    if (back == returned.end() || back->second != value) return error("The codes changed while the file was processed");
  }

  // Id, name and creation time carry over from the loaded matter; only the mapping and the time of
  // last use are replaced.
  Matter updated = std::move(*matter);
  updated.mapping = mapping;
  updated.mapping["matter"] = updated.name;
  updated.lastUsed = now_ms;
  return store.save(updated);
}

Status store_round_trip_codes(std::string_view id, const nlohmann::json& mapping) {
  return store_round_trip_codes(*current_store(), id, mapping, system_wall_clock_ms());
}

}  // namespace keslo
