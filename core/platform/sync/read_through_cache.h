#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/async/keyed_single_flight.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/time/clock.h"

namespace quorvane::sync {

// Keeps recently read results of a slow source (cloud queries) in memory for a fixed time to live.
// Readers of one key share one load; at most 64 entries (or the bound given) are kept, the least recently
// used going first;
// epochs keep a load that began before a newer put or clear from overwriting what those left. Main loop
// only; times come from the installed Clock. A value of none (for an optional V) is cached like any other.
template <typename K, typename V, typename Hash = std::hash<K>>
class ReadThroughCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxEpochKeys = 512;

  // `maxEntries` (at least 1) bounds the entries kept; 64 unless a user needs fewer.
  explicit ReadThroughCache(std::chrono::milliseconds timeToLive, std::size_t maxEntries = kMaxEntries)
      : state_(std::make_shared<State>()) {
    state_->timeToLiveMicros = std::chrono::duration_cast<std::chrono::microseconds>(timeToLive).count();
    state_->maxEntries = std::max<std::size_t>(maxEntries, 1);
  }
  ReadThroughCache(const ReadThroughCache&) = delete;
  ReadThroughCache& operator=(const ReadThroughCache&) = delete;

  // The cached value (handed over on a later turn of the loop), else the value of `loader()` (a
  // QCoro::Task<V>), stored when no put or clear came in between. A loader's failure reaches every
  // reader waiting on it and leaves the cache as it was.
  template <typename Loader>
  QCoro::Task<V> read(const K& key, Loader loader) {
    if (auto* entry = state_->live(key)) return handOver(entry->value);
    return state_->loads.run(key, [state = state_, key, loader = std::move(loader)]() mutable {
      return load(state, key, std::move(loader));
    });
  }

  void put(const K& key, V value) { state_->put(key, std::move(value)); }

  // The cached value, never loading; counts as a use of the entry.
  std::optional<V> peek(const K& key) {
    if (auto* entry = state_->live(key)) return entry->value;
    return std::nullopt;
  }

  // Forgets every entry; loads in flight still answer their readers but store nothing.
  void clear() {
    state_->globalEpoch += 1;
    state_->keyEpochs.clear();
    state_->entries.clear();
  }

  // Live entries (expired ones are dropped on the way).
  std::size_t length() {
    const auto now = Clock::current().nowMicros();
    std::erase_if(state_->entries, [&](const auto& item) { return state_->isExpired(item.second, now); });
    return state_->entries.size();
  }

  std::int64_t globalEpoch() const { return state_->globalEpoch; }

 private:
  struct Entry {
    V value;
    std::int64_t storedAtMicros = 0;
  };
  using Stamp = std::pair<std::int64_t, std::int64_t>;

  struct State {
    std::int64_t timeToLiveMicros = 0;
    std::size_t maxEntries = kMaxEntries;
    // Order of use: least recently used first. Small enough (64) for a linear search.
    std::vector<std::pair<K, Entry>> entries;
    KeyedSingleFlight<K, V, Hash> loads;
    std::int64_t globalEpoch = 0;
    std::unordered_map<K, std::int64_t, Hash> keyEpochs;

    bool isExpired(const Entry& entry, std::int64_t now) const {
      return now - entry.storedAtMicros >= timeToLiveMicros;
    }

    auto find(const K& key) {
      return std::find_if(entries.begin(), entries.end(), [&](const auto& item) { return item.first == key; });
    }

    // The key's entry moved to the most recently used end, or null when there is none or it expired
    // (an expired entry is dropped).
    Entry* live(const K& key) {
      auto it = find(key);
      if (it == entries.end()) return nullptr;
      auto item = std::move(*it);
      entries.erase(it);
      if (isExpired(item.second, Clock::current().nowMicros())) return nullptr;
      entries.push_back(std::move(item));
      return &entries.back().second;
    }

    Stamp stampOf(const K& key) const {
      auto it = keyEpochs.find(key);
      return {globalEpoch, it == keyEpochs.end() ? 0 : it->second};
    }

    void bumpEpoch(const K& key) {
      // The table stays bounded: a new key beyond the limit starts it afresh, which also voids every
      // load in flight.
      if (keyEpochs.size() >= kMaxEpochKeys && !keyEpochs.contains(key)) {
        globalEpoch += 1;
        keyEpochs.clear();
      }
      keyEpochs[key] += 1;
    }

    void put(const K& key, V value) {
      bumpEpoch(key);
      if (auto it = find(key); it != entries.end()) entries.erase(it);
      entries.emplace_back(key, Entry{std::move(value), Clock::current().nowMicros()});
      while (entries.size() > maxEntries) entries.erase(entries.begin());
    }
  };

  static QCoro::Task<V> handOver(V value) {
    co_await nextTurn();
    co_return value;
  }

  template <typename Loader>
  static QCoro::Task<V> load(std::shared_ptr<State> state, K key, Loader loader) {
    const Stamp stamp = state->stampOf(key);
    V value = co_await loader();
    if (state->stampOf(key) == stamp) state->put(key, value);
    co_return value;
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::sync
