/*
 * Runs the key look-up with its own mutex released and keeps just the outcome, by which `load`
 * picks a plain load or one that answers the remembered failure.
 */
#include "round_trip/key_prefetch.h"

namespace keslo {

void KeyPrefetch::reset() {
  std::lock_guard lock(mutex_);
  ++generation_;
  done_ = false;
  failure_.reset();
}

void KeyPrefetch::run() {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    // Kept for the comparison after the unlocked look-up: 3 here and 4 there means a reset came
    // between.
    generation = generation_;
  }
  Status found = prefetch_matter_key();
  std::lock_guard lock(mutex_);
  // A reset while the look-up waited asks for a fresh one.
  if (generation != generation_) return;
  done_ = true;
  if (!found) failure_ = found.error();
}

Result<Matter> KeyPrefetch::load(std::string_view id) const {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
  }
  if (failure) return load_matter_with_key_error(id, *failure);
  return load_matter(id);
}

}  // namespace keslo
