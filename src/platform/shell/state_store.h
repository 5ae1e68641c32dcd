#pragma once
// The managed-state store: one shared object of each type, filled by setup and read by
// command handlers and hooks from any thread.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace keslo::shell {

class StateStore {
 public:
  // Registers `object` as the state of type T. A type that is already present keeps its
  // object; the new one is dropped and false is returned.
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  // The registered object of type T, or null when there is none.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  // Guards objects_; a leaf lock, never held while calling out.
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace keslo::shell
