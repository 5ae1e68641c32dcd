#pragma once
// One running application per data folder. Two cores on one folder would kill each other's
// workers and overwrite each other's queue files, so a second start hands over to the
// running one (which brings its window forward) and ends before it reads anything.

#include <filesystem>
#include <functional>

namespace keslo::shell {

enum class InstanceRole {
  primary,      // this process holds the data folder
  handed_over,  // another process holds it and was asked to present its window
  unguarded,    // the lock could not be set up; run without the guard
};

// Takes the data folder's lock, creating the folder (mode 0700) when needed. A relaunched
// process (`wait_for_predecessor`) waits for the old one to let go instead of handing over.
// The lock is held until the process ends and no child inherits it.
InstanceRole claim_data_folder(const std::filesystem::path& data_dir, bool wait_for_predecessor);

// For the primary: answers other starts on the same data folder by calling `present` on the
// main loop. Call once the main loop exists.
void answer_later_starts(const std::filesystem::path& data_dir, std::function<void()> present);

}  // namespace keslo::shell
