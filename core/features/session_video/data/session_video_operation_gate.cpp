/*
 * Decides whether work that began earlier may still touch a session's video links, by comparing
 * remembered generation numbers with the key's current one. A deletion gives the key a new number,
 * so tokens, leases and path records carrying the former one no longer match. Copies open a lease,
 * plan their destinations under it and release it; link reads and writes stamp the listed paths
 * with the current generation. The plan and path tables are changed together, since a planned path
 * holds a placeholder in the path table that pruning must spare.
 */
#include "core/features/session_video/data/session_video_operation_gate.h"

namespace quorvane::session_video {

SessionVideoMutationToken SessionVideoOperationGate::issueMutationToken(const std::string& key) {
  return {key, generation(key)};
}

// Not const because looking up the generation refreshes the key's recency and may allocate a new
// number. Example: a token {A, 0} is current until a deletion of A stores 1; from then on 0 no
// longer equals 1.
bool SessionVideoOperationGate::mutationTokenIsCurrent(const std::string& key, const SessionVideoMutationToken& token) {
  return token.sessionKey == key && token.generation == generation(key);
}

void SessionVideoOperationGate::invalidateMutationTokens(const std::string& key) {
  recordDeletionHistory(key);
  setGeneration(key, allocateGeneration());
}

SessionVideoMutationLease SessionVideoOperationGate::beginMutationLease(const std::string& key) {
  SessionVideoMutationToken token = issueMutationToken(key);
  const std::int64_t leaseId = nextLeaseId_++;
  // The lease must be in the table before setGeneration runs, because pruning reads the leased
  // keys from here.
  activeLeases_[leaseId] = ActiveLease{key, token.generation};
  // Holding the generation in the table lets pruning spare it while the lease is open.
  setGeneration(key, token.generation);
  return {std::move(token), leaseId};
}

bool SessionVideoOperationGate::releaseMutationLease(const SessionVideoMutationLease& lease) {
  if (!mutationLeaseIsActive(lease)) return false;
  activeLeases_.erase(lease.leaseId);
  // Paths are collected first because removePlannedPath erases from the very list being walked.
  std::vector<std::string> planned;
  for (const auto& [path, plan] : plannedDestinations_.entries()) {
    if (plan.leaseId == lease.leaseId) planned.push_back(path);
  }
  for (const auto& path : planned) removePlannedPath(path, lease.leaseId);
  // Both tables may have stayed above their limits while this lease spared its key and its plans;
  // closing it makes those entries removable.
  pruneGenerationCache(nullptr);
  prunePathGenerationCache();
  return true;
}

// Says only that the lease is open with the same key and generation. A deletion leaves it open, so
// it can still be released; planDestination checks the token as well.
bool SessionVideoOperationGate::mutationLeaseIsActive(const SessionVideoMutationLease& lease) const {
  auto it = activeLeases_.find(lease.leaseId);
  return it != activeLeases_.end() && it->second.sessionKey == lease.token.sessionKey &&
         it->second.generation == lease.token.generation;
}

void SessionVideoOperationGate::planDestination(const std::string& key, const std::string& path,
                                                const SessionVideoMutationLease& lease) {
  if (!mutationLeaseIsActive(lease) || !mutationTokenIsCurrent(key, lease.token)) {
    throw SessionVideoDeletionPending{};
  }
  const std::int64_t g = lease.token.generation;
  // What the path held before any plan, to be put back if the copy is given up. When a second
  // lease plans the same path, the entry is only the first plan's placeholder, so the earlier
  // plan's saved value is carried over.
  std::optional<PathGeneration> previous;
  if (const PathGeneration* entry = pathGenerations_.find(path); entry != nullptr && entry->recorded) {
    previous = *entry;
  } else if (const PlannedDestination* plan = plannedDestinations_.find(path)) {
    previous = plan->previous;
  }
  pathGenerations_.putLast(path, PathGeneration{key, g, false});
  // The new lease takes the plan over, so releasing the former lease leaves this path alone. The
  // plan is stored before pruning, which would otherwise be free to drop the placeholder.
  plannedDestinations_.setInPlace(path, PlannedDestination{key, g, lease.leaseId, std::move(previous)});
  prunePathGenerationCache();
}

std::vector<std::string> SessionVideoOperationGate::pathsPlannedByOtherLeases(
    const std::string& key, const std::optional<SessionVideoMutationLease>& lease) const {
  std::vector<std::string> paths;
  for (const auto& [path, plan] : plannedDestinations_.entries()) {
    if (plan.sessionKey != key) continue;
    // Without a lease, every plan of the key is returned.
    if (lease && plan.leaseId == lease->leaseId) continue;
    paths.push_back(path);
  }
  return paths;
}

void SessionVideoOperationGate::abandonPlannedPaths(const std::vector<std::string>& paths) {
  // No expected lease is given, so a plan is dropped whichever lease made it.
  for (const auto& path : paths) removePlannedPath(path, std::nullopt);
  prunePathGenerationCache();
}

void SessionVideoOperationGate::recordLinkRead(const std::string& key, const std::vector<std::string>& paths) {
  recordLink(key, paths, false);
}

void SessionVideoOperationGate::recordLinkWrite(const std::string& key, const std::vector<std::string>& paths) {
  recordLink(key, paths, true);
}

void SessionVideoOperationGate::recordLink(const std::string& key, const std::vector<std::string>& paths,
                                           bool write) {
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (const auto& path : paths) {
    if (seen.insert(path).second) unique.push_back(path);
  }
  const std::int64_t g = generation(key);
  // Entries of this key missing from the new list are forgotten unless planned; an empty list
  // therefore clears all its unplanned ones.
  removeReplacedPathGenerations(key, seen);
  for (const auto& path : unique) {
    pathGenerations_.putLast(path, PathGeneration{key, g, true});
    // A write settles the plan, whereas a read leaves it open. After a read the entry is marked
    // recorded, so abandoning the plan later does not undo it.
    if (write) plannedDestinations_.erase(path);
  }
  prunePathGenerationCache();
}

// Ask before recordLinkWrite, which stamps the paths with the current generation. Example: a path
// recorded under 0 is stale once a deletion has moved the key to 1; a path with no entry, or one
// held by another key, is not reported.
std::vector<std::string> SessionVideoOperationGate::staleLinkWritePaths(const std::string& key,
                                                                        const std::vector<std::string>& paths) {
  const std::int64_t g = generation(key);
  std::vector<std::string> stale;
  for (const auto& path : paths) {
    const PathGeneration* entry = pathGenerations_.find(path);
    if (entry == nullptr) continue;
    pathGenerations_.touch(path);
    if (entry->sessionKey == key && entry->generation < g) stale.push_back(path);
  }
  return stale;
}

void SessionVideoOperationGate::recordVideoStorageDeleted(const std::string& key) {
  std::vector<std::string> gone;
  for (const auto& [path, entry] : pathGenerations_.entries()) {
    if (entry.sessionKey == key && !plannedDestinations_.contains(path)) gone.push_back(path);
  }
  for (const auto& path : gone) pathGenerations_.erase(path);
}

bool SessionVideoOperationGate::hasDeletionHistory(const std::string& key) const {
  return deletionHistoryOverflowed_ || deletionHistory_.contains(key);
}

void SessionVideoOperationGate::acknowledgeDeletionSync(const std::string&) { pruneGenerationCache(nullptr); }

std::optional<SessionVideoOperationGate::PathGeneration> SessionVideoOperationGate::pathEntry(
    const std::string& path) const {
  const PathGeneration* entry = pathGenerations_.find(path);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::int64_t SessionVideoOperationGate::generation(const std::string& key) {
  if (const std::int64_t* stored = generations_.find(key)) {
    const std::int64_t value = *stored;
    generations_.touch(key);
    return value;
  }
  // A key whose generation was pruned after a deletion comes back newer than every token issued before.
  if (hasDeletionHistory(key)) {
    const std::int64_t fresh = allocateGeneration();
    setGeneration(key, fresh);
    return fresh;
  }
  // Zero means no known deletion: allocated numbers start at 1. It is not stored here, so plain
  // lookups do not grow the table.
  return 0;
}

void SessionVideoOperationGate::setGeneration(const std::string& key, std::int64_t value) {
  generations_.putLast(key, value);
  // The key just set is protected, since it would be the victim if all the others were leased.
  pruneGenerationCache(&key);
}

void SessionVideoOperationGate::pruneGenerationCache(const std::string* protectedStorageKey) {
  if (generations_.size() <= kMaxGenerationKeys) return;
  std::unordered_set<std::string> leased;
  for (const auto& [id, lease] : activeLeases_) leased.insert(lease.sessionKey);
  auto spared = [&](const std::string& key) {
    return (protectedStorageKey != nullptr && key == *protectedStorageKey) || leased.contains(key);
  };
  while (generations_.size() > kMaxGenerationKeys) {
    const std::string* victim = nullptr;
    for (const auto& [key, value] : generations_.entries()) {
      if (!spared(key)) {
        victim = &key;
        break;
      }
    }
    // With every key spared, the table stays above its limit until a later prune.
    if (victim == nullptr) return;
    // The copy keeps the argument from referring to a string inside the entry being destroyed.
    generations_.erase(std::string(*victim));
  }
}

void SessionVideoOperationGate::recordDeletionHistory(const std::string& key) {
  if (deletionHistoryOverflowed_ || deletionHistory_.contains(key)) return;
  // With 4,096 keys held, the next new one empties the set and raises the flag, after which an
  // unstored key gets a fresh generation instead of 0.
  if (deletionHistory_.size() < kMaxDeletionHistory) {
    deletionHistory_.insert(key);
    return;
  }
  // From here every key counts as deleted once: memory stays bounded and no old token turns current.
  deletionHistory_.clear();
  deletionHistoryOverflowed_ = true;
}

void SessionVideoOperationGate::prunePathGenerationCache() {
  while (pathGenerations_.size() > kMaxPathGenerations) {
    const std::string* victim = nullptr;
    for (const auto& [path, entry] : pathGenerations_.entries()) {
      // Planned paths are passed over, as removePlannedPath needs their placeholder to restore the
      // earlier entry.
      if (!plannedDestinations_.contains(path)) {
        victim = &path;
        break;
      }
    }
    if (victim == nullptr) return;
    pathGenerations_.erase(std::string(*victim));
  }
}

void SessionVideoOperationGate::removeReplacedPathGenerations(const std::string& key,
                                                              const std::unordered_set<std::string>& kept) {
  std::vector<std::string> replaced;
  for (const auto& [path, entry] : pathGenerations_.entries()) {
    if (entry.sessionKey == key && !kept.contains(path) && !plannedDestinations_.contains(path)) {
      replaced.push_back(path);
    }
  }
  for (const auto& path : replaced) pathGenerations_.erase(path);
}

void SessionVideoOperationGate::removePlannedPath(const std::string& path, std::optional<std::int64_t> expectedLeaseId) {
  const PlannedDestination* found = plannedDestinations_.find(path);
  if (found == nullptr || (expectedLeaseId && *expectedLeaseId != found->leaseId)) return;
  // Copied because the erase destroys the plan that `found` points to.
  const PlannedDestination plan = *found;
  plannedDestinations_.erase(path);
  const PathGeneration* entry = pathGenerations_.find(path);
  // Anything but the plan's own placeholder is newer information, such as a link read since, and
  // is kept.
  if (entry == nullptr || entry->sessionKey != plan.sessionKey || entry->generation != plan.generation ||
      entry->recorded) {
    return;
  }
  // The entry is the placeholder the plan put there: restore what the path had before.
  if (plan.previous) {
    pathGenerations_.putLast(path, *plan.previous);
  } else {
    pathGenerations_.erase(path);
  }
}

}  // namespace quorvane::session_video
