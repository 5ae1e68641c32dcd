#pragma once
// Saved matters of code-style redaction: the record, its listing summary, the process-wide
// matter lock, and the operations the engine and the commands call.
//
// The engine reaches matters through `MatterStore` (load and save of a whole matter); the
// encrypted store in the key folder (round_trip/matter_files.h) is the one every process uses.
// Test builds may install another one with `set_matter_store`.
//
// Lock order: an engine mutex, then the matter lock, then the key lock (matter_files.h); no
// path takes the matter lock while it holds the key lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result.h"

namespace keslo {

struct Matter {
  std::string id;  // 16 hexadecimal digits, used exactly as given
  std::string name;
  std::uint64_t created = 0;   // milliseconds since 1970-01-01 UTC
  std::uint64_t lastUsed = 0;  // renewed by every store of a worker's codes, not by restoring
  nlohmann::json mapping;      // normally {"version": 1, "matter": name, "entries": [...]}
};

struct MatterSummary {
  std::string id;
  std::string name;
  std::uint64_t created = 0;
  std::uint64_t lastUsed = 0;
  std::map<std::string, std::uint64_t> kinds;  // category key -> entries, in byte order
  std::uint64_t files = 0;                      // distinct file names over all entries
  // {"id", "name", "created", "lastUsed", "kinds", "files"} in this order.
  nlohmann::ordered_json to_value() const;
};

// Nothing, or "Unknown matter" unless the id is exactly 16 ASCII hexadecimal digits.
Status parse_matter_id(std::string_view id);

MatterSummary summarize_matter(const Matter& matter);

// Where matters are loaded from and saved to.
class MatterStore {
 public:
  virtual ~MatterStore() = default;
  // Reads only and takes no lock.
  virtual Result<Matter> load(std::string_view id) = 0;
  // Writes the whole matter; the caller holds the matter lock.
  virtual Status save(const Matter& matter) = 0;

  // Looks up an existing key without ever making one, so that a later load under an engine
  // mutex finds it in memory: nothing, or the sentence a load would give where it asks for it.
  virtual Status prefetch_key() { return {}; }
  // `load`, answering `key_error` at the point where the key would be asked for.
  virtual Result<Matter> load_with_key_error(std::string_view id, const std::string& /*key_error*/) {
    return load(id);
  }
};

// The process-wide matter lock: creating, forgetting and storing codes take it.
std::mutex& matter_lock();

#ifdef KESLO_TEST_BUILD
// Installs a store in place of the encrypted one (none: the encrypted one again).
void set_matter_store(std::shared_ptr<MatterStore> store);
#endif

// --- the process-wide operations, on the store of the key folder ---
// Reads only and takes no lock.
Result<Matter> load_matter(std::string_view id);
// Every matter in the key folder, most recently used first.
Result<std::vector<MatterSummary>> list_matters();
// Deletes the matter's file under the matter lock; a file already gone counts as deleted.
Status forget_matter(std::string_view id);
// Forgets every matter last used more than 90 days ago; how many went.
std::uint64_t purge_old_matters();
// A new empty matter named by the trimmed name.
Result<MatterSummary> create_matter(std::string_view name);
// The prefetch of the store in use (see MatterStore::prefetch_key).
Status prefetch_matter_key();
Result<Matter> load_matter_with_key_error(std::string_view id, const std::string& key_error);

// Keeps a worker's code mapping in the matter: the form is checked before the matter lock;
// then, under it, the matter is loaded, every stored code must come back with its value, and
// the matter is saved with the worker's mapping (its "matter" the matter's name) and lastUsed
// `now_ms`. A refusal leaves the matter as it was. Called by job runners with their engine
// mutex held.
Status store_round_trip_codes(MatterStore& store, std::string_view id, const nlohmann::json& mapping,
                              std::uint64_t now_ms);
Status store_round_trip_codes(std::string_view id, const nlohmann::json& mapping);

}  // namespace keslo
