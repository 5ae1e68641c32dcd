#pragma once
// Saved matters of code-style redaction as the engine sees them: load one by id, and store the
// code mapping a worker returned. The encrypted store behind them is not built yet; until a
// store is installed no matter can be loaded: "The key folder isn't set up" while start-up has
// not set the folder of saved matters, "This matter no longer exists" once it has.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/result.h"

namespace keslo {

struct Matter {
  std::string id;  // 16 lower-case hexadecimal digits
  std::string name;
  nlohmann::json mapping;  // {"version": 1, "matter": name, "entries": [...]}
};

// Where matters live. Start-up installs the real one once the folder of saved matters is set.
class MatterStore {
 public:
  virtual ~MatterStore() = default;
  virtual Result<Matter> load(std::string_view id) = 0;
  // Replaces the matter's mapping; called under the process-wide matter lock.
  virtual Status save_mapping(std::string_view id, const nlohmann::json& mapping) = 0;
};

// Installs the store (none: no folder of saved matters).
void set_matter_store(std::shared_ptr<MatterStore> store);

// Reads only and takes no lock.
Result<Matter> load_matter(std::string_view id);

// Checks the mapping's form, then under the process-wide matter lock loads the matter and saves
// the new mapping. Called with an engine mutex held: engine mutex first, then the matter lock.
Status store_round_trip_codes(std::string_view id, const nlohmann::json& mapping);

}  // namespace keslo
