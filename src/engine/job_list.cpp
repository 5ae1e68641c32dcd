/*
 * Holds the jobs in a vector in queue order, with a map from job id to vector position beside it.
 * Each change to the order or the length has to update the map too, which reindex does from the
 * first position that moved. Ids must be unique and must not be changed through the iterators.
 * Pointers from find may dangle after an insertion or removal.
 */
#include "engine/job_list.h"

#include <algorithm>

namespace keslo {

JobList::JobList(std::vector<Job> jobs) : jobs_(std::move(jobs)) { reindex(); }

Job* JobList::find(std::uint64_t id) {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &jobs_[it->second];
}

const Job* JobList::find(std::uint64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &jobs_[it->second];
}

std::ptrdiff_t JobList::position(std::uint64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

void JobList::push_back(Job job) {
  index_[job.id] = jobs_.size();
  jobs_.push_back(std::move(job));
}

std::vector<std::uint64_t> JobList::erase_if(const std::function<bool(const Job&)>& pred) {
  std::vector<std::uint64_t> gone;
  std::size_t out = 0;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (pred(jobs_[i])) {
      gone.push_back(jobs_[i].id);
      continue;
    }
    // Kept jobs slide down over the gaps in one pass; the test avoids moving a job onto itself.
    if (out != i) jobs_[out] = std::move(jobs_[i]);
    ++out;
  }
  if (gone.empty()) return gone;
  jobs_.resize(out);
  // reindex only writes entries for jobs still present, so the removed ids have to be taken out
  // here.
  for (auto id : gone) index_.erase(id);
  reindex();
  return gone;
}

bool JobList::erase(std::uint64_t id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  std::size_t pos = it->second;
  index_.erase(it);
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(pos));
  reindex(pos);
  return true;
}

// In A B C D, moving 3 to 1 gives A D B C, and moving 0 to 2 gives B C A D. A position past the
// end is ignored.
void JobList::move_to(std::size_t from, std::size_t to) {
  if (from >= jobs_.size() || to >= jobs_.size() || from == to) return;
  auto first = jobs_.begin();
  if (from > to) {
    std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                first + static_cast<std::ptrdiff_t>(from) + 1);
  } else {
    std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                first + static_cast<std::ptrdiff_t>(to) + 1);
  }
  reindex(std::min(from, to));
}

void JobList::reindex(std::size_t from) {
  for (std::size_t i = from; i < jobs_.size(); ++i) index_[jobs_[i].id] = i;
}

}  // namespace keslo
