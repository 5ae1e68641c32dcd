#pragma once
// The matter key fetched ahead for a scheduler. A first keychain access can wait for the user
// (an unlock prompt); a scheduler that loads matters under its engine mutex would freeze every
// command of that engine meanwhile. So the scheduler looks the key up before it takes the mutex
// (never making one), and its loads then find the key in memory. A failure of that look-up is
// remembered until the engine is started again or its settings change, and the loads answer it
// where they would ask for the key, without asking again.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "round_trip/matter_store.h"

namespace keslo {

class KeyPrefetch {
 public:
  // Start or a settings change: the next `run` asks again.
  void reset();
  // Without the engine mutex: looks the key up unless this was done since the last reset.
  void run();
  // With the engine mutex held: `load_matter`, answering a remembered failure of the look-up.
  Result<Matter> load(std::string_view id) const;

 private:
  mutable std::mutex mutex_;  // guards the three below; a leaf lock, never held over a look-up
  std::uint64_t generation_ = 0;
  bool done_ = false;  // the look-up of this generation has answered
  std::optional<std::string> failure_;
};

}  // namespace keslo
