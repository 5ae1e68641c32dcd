#pragma once
// The process-wide flags the name-model download shares with the commands.

#include <atomic>

namespace keslo {

inline std::atomic<bool> name_model_downloading{false};
// Set with release ordering by the cancel command; every new attempt clears it first.
inline std::atomic<bool> name_model_cancel{false};

}  // namespace keslo
