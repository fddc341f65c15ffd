#pragma once
// Managed state: one shared object per type, registered by the set-up hook and looked up by
// the commands that need it.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zumrek::shell {

class StateRegistry {
 public:
  // Registers `value` under its type. A type is registered once; a second call keeps the first
  // value and answers false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered under T, or null. Ask with the constness it was registered with.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(it->second));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> values_;
};

}  // namespace zumrek::shell
