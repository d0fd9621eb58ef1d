#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/platform/async/serial_queue.h"

namespace quorvane::session_video {

// Issued for a later guarded write: the session key and that key's generation at the time.
struct SessionVideoMutationToken {
  std::string sessionKey;
  std::int64_t generation = 0;
  bool operator==(const SessionVideoMutationToken&) const = default;
};

// An open reservation of a session's video storage for copies into it.
struct SessionVideoMutationLease {
  SessionVideoMutationToken token;
  std::int64_t leaseId = 0;
  bool operator==(const SessionVideoMutationLease&) const = default;
};

// A guarded step was refused because the session was deleted meanwhile (or its lease is closed).
class SessionVideoDeletionPending : public std::exception {
 public:
  const char* what() const noexcept override { return "SessionVideoDeletionPending"; }
};

// Keeps a session's footage files and the link lists naming them consistent while asynchronous operations
// (link reads and writes, copies into the managed folder, deletions) work on them. It touches no file:
// `run` serialises the operations; a generation per session key makes every token handed out before a
// deletion stale; and per path it remembers the key and generation under which the path was last read,
// written or planned, so a write still naming files from before a deletion is recognised. Every table is
// bounded (256 keys, 1,024 paths, 4,096 deletion-history keys), least recently used first out. Main loop only.
class SessionVideoOperationGate {
 public:
  static constexpr std::size_t kMaxGenerationKeys = 256;
  static constexpr std::size_t kMaxPathGenerations = 1024;
  static constexpr std::size_t kMaxDeletionHistory = 4096;

  SessionVideoOperationGate() = default;
  SessionVideoOperationGate(const SessionVideoOperationGate&) = delete;
  SessionVideoOperationGate& operator=(const SessionVideoOperationGate&) = delete;

  // Queues `action` behind every earlier run; a failure reaches only this caller. An action must never
  // await another run of the same gate: that run waits for it forever.
  template <typename Action>
  auto run(Action action) {
    return queue_.run(std::move(action));
  }

  SessionVideoMutationToken issueMutationToken(const std::string& key);
  bool mutationTokenIsCurrent(const std::string& key, const SessionVideoMutationToken& token);
  // For a session deletion: every token issued earlier for the key is stale from now on.
  void invalidateMutationTokens(const std::string& key);

  SessionVideoMutationLease beginMutationLease(const std::string& key);
  // False (and nothing changes) when the lease is not open; its planned paths are abandoned.
  bool releaseMutationLease(const SessionVideoMutationLease& lease);
  bool mutationLeaseIsActive(const SessionVideoMutationLease& lease) const;

  // Reserves `path` as a copy destination. Throws SessionVideoDeletionPending when the lease is closed or
  // the key was deleted since it opened; nothing is recorded then.
  void planDestination(const std::string& key, const std::string& path, const SessionVideoMutationLease& lease);
  std::vector<std::string> pathsPlannedByOtherLeases(const std::string& key,
                                                     const std::optional<SessionVideoMutationLease>& lease) const;
  void abandonPlannedPaths(const std::vector<std::string>& paths);

  void recordLinkRead(const std::string& key, const std::vector<std::string>& paths);
  void recordLinkWrite(const std::string& key, const std::vector<std::string>& paths);
  // The given paths recorded for this key under an older generation, in the given order.
  std::vector<std::string> staleLinkWritePaths(const std::string& key, const std::vector<std::string>& paths);
  void recordVideoStorageDeleted(const std::string& key);

  bool hasDeletionHistory(const std::string& key) const;
  // Deletions are serialised through run, so none is ever recorded as in progress or awaiting sync.
  bool getDeletionIsActive(const std::string&) const { return false; }
  bool hasUnreplacedDeletion(const std::string&) const { return false; }
  void acknowledgeDeletionSync(const std::string& key);

  // Sizes, for tests and diagnostics.
  std::size_t generationKeyCount() const { return generations_.size(); }
  std::size_t pathCount() const { return pathGenerations_.size(); }
  bool isPlanned(const std::string& path) const { return plannedDestinations_.contains(path); }
  struct PathGeneration {
    std::string sessionKey;
    std::int64_t generation = 0;
    bool recorded = false;
    bool operator==(const PathGeneration&) const = default;
  };
  std::optional<PathGeneration> pathEntry(const std::string& path) const;
  bool holdsGeneration(const std::string& key) const { return generations_.contains(key); }

  // A string-keyed map in recency order: touching an entry moves it to the back; the front is the least
  // recently used end that pruning takes from.
  template <typename V>
  class RecencyMap {
   public:
    using Entry = std::pair<std::string, V>;
    const V* find(const std::string& key) const {
      auto it = index_.find(key);
      return it == index_.end() ? nullptr : &it->second->second;
    }
    V* find(const std::string& key) {
      auto it = index_.find(key);
      return it == index_.end() ? nullptr : &it->second->second;
    }
    bool contains(const std::string& key) const { return index_.contains(key); }
    // Removes the key and appends it with `value`.
    void putLast(const std::string& key, V value) {
      erase(key);
      entries_.emplace_back(key, std::move(value));
      index_.emplace(key, std::prev(entries_.end()));
    }
    // Replaces the value where it stands, or appends a new key.
    void setInPlace(const std::string& key, V value) {
      if (V* existing = find(key)) {
        *existing = std::move(value);
        return;
      }
      putLast(key, std::move(value));
    }
    void touch(const std::string& key) {
      auto it = index_.find(key);
      if (it != index_.end()) entries_.splice(entries_.end(), entries_, it->second);
    }
    bool erase(const std::string& key) {
      auto it = index_.find(key);
      if (it == index_.end()) return false;
      entries_.erase(it->second);
      index_.erase(it);
      return true;
    }
    std::size_t size() const { return entries_.size(); }
    const std::list<Entry>& entries() const { return entries_; }

   private:
    std::list<Entry> entries_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
  };

 private:
  struct ActiveLease {
    std::string sessionKey;
    std::int64_t generation = 0;
  };
  struct PlannedDestination {
    std::string sessionKey;
    std::int64_t generation = 0;
    std::int64_t leaseId = 0;
    std::optional<PathGeneration> previous;
  };

  std::int64_t generation(const std::string& key);
  void setGeneration(const std::string& key, std::int64_t value);
  std::int64_t allocateGeneration() { return nextGeneration_++; }
  void pruneGenerationCache(const std::string* protectedStorageKey);
  void recordDeletionHistory(const std::string& key);
  void prunePathGenerationCache();
  void removeReplacedPathGenerations(const std::string& key, const std::unordered_set<std::string>& kept);
  void removePlannedPath(const std::string& path, std::optional<std::int64_t> expectedLeaseId);
  void recordLink(const std::string& key, const std::vector<std::string>& paths, bool write);

  SerialQueue queue_;
  std::int64_t nextLeaseId_ = 0;
  std::int64_t nextGeneration_ = 1;
  RecencyMap<std::int64_t> generations_;
  std::unordered_set<std::string> deletionHistory_;
  bool deletionHistoryOverflowed_ = false;
  std::map<std::int64_t, ActiveLease> activeLeases_;
  RecencyMap<PathGeneration> pathGenerations_;
  RecencyMap<PlannedDestination> plannedDestinations_;
};

}  // namespace quorvane::session_video
