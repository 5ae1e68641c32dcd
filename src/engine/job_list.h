#pragma once
// An engine's jobs in queue order, found by id in constant time.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/job.h"

namespace keslo {

class JobList {
 public:
  JobList() = default;
  explicit JobList(std::vector<Job> jobs);

  Job* find(std::uint64_t id);
  const Job* find(std::uint64_t id) const;
  bool contains(std::uint64_t id) const { return index_.count(id) != 0; }
  // Queue position of the job, or -1.
  std::ptrdiff_t position(std::uint64_t id) const;

  void push_back(Job job);
  // Removes the jobs for which `pred` is true, keeping the others' order; returns their ids in
  // queue order.
  std::vector<std::uint64_t> erase_if(const std::function<bool(const Job&)>& pred);
  bool erase(std::uint64_t id);
  // Moves the job at `from` to `to`; the jobs between shift by one.
  void move_to(std::size_t from, std::size_t to);

  std::size_t size() const { return jobs_.size(); }
  bool empty() const { return jobs_.empty(); }
  const std::vector<Job>& all() const { return jobs_; }
  std::vector<Job>::iterator begin() { return jobs_.begin(); }
  std::vector<Job>::iterator end() { return jobs_.end(); }
  std::vector<Job>::const_iterator begin() const { return jobs_.begin(); }
  std::vector<Job>::const_iterator end() const { return jobs_.end(); }

 private:
  void reindex(std::size_t from = 0);

  std::vector<Job> jobs_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace keslo
