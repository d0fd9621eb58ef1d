#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvane::gps {

// Facts remembered about a row list for exactly as long as that list object lives,
// keyed by its identity. Not locked: each thread keeps its own instance.
template <typename List, typename Value>
class RowListMemory {
 public:
  // The value stored for this very list, or null.
  const Value* find(const std::shared_ptr<List>& list) {
    if (!list) return nullptr;
    const auto it = entries_.find(list.get());
    if (it == entries_.end()) return nullptr;
    if (it->second.list.expired()) {
      entries_.erase(it);
      return nullptr;
    }
    return &it->second.value;
  }

  void put(const std::shared_ptr<List>& list, Value value) {
    if (!list) return;
    if (++writesSincePrune_ >= 64) prune();
    entries_.insert_or_assign(list.get(), Entry{list, std::move(value)});
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<List> list;
    Value value;
  };

  // Another list may reuse the address of one that is gone; dead entries go first.
  void prune() {
    writesSincePrune_ = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second.list.expired() ? entries_.erase(it) : std::next(it);
    }
  }

  std::unordered_map<const List*, Entry> entries_;
  std::size_t writesSincePrune_ = 0;
};

}  // namespace quorvane::gps
