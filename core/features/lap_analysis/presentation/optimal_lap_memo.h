#pragma once

// Pending optimal-lap resolutions, one per flag, shared by every caller until the optimal laps are
// forgotten.

#include <map>
#include <optional>

#include "core/platform/async/completer.h"

namespace quorvane::lap_analysis {

template <typename Key, typename T>
class OptimalLapMemo {
 public:
  std::optional<SharedFuture<T>> find(const Key& key) const {
    const auto found = pending_.find(key);
    if (found == pending_.end()) return std::nullopt;
    return found->second;
  }
  void store(const Key& key, SharedFuture<T> pending) { pending_.insert_or_assign(key, std::move(pending)); }
  void clear() { pending_.clear(); }

  // A failed resolution takes its entry out so the next call resolves again. Forgetting may have
  // stored a newer resolution under the same key meanwhile; that one stays. True when it went.
  bool dropIfStill(const Key& key, const SharedFuture<T>& own) {
    const auto found = pending_.find(key);
    if (found == pending_.end() || !(found->second == own)) return false;
    pending_.erase(found);
    return true;
  }

 private:
  std::map<Key, SharedFuture<T>> pending_;
};

}  // namespace quorvane::lap_analysis
