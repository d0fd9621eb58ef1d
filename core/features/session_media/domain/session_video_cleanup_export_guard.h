#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvane::session_media {

// A lease taken from the guard. `release` runs the guard's release step once; later calls do nothing.
class SessionVideoGuardLease {
 public:
  explicit SessionVideoGuardLease(std::function<void()> releaseStep) : releaseStep_(std::move(releaseStep)) {}
  void release() {
    if (released_) return;
    released_ = true;
    if (releaseStep_) releaseStep_();
  }
  bool released() const { return released_; }

 private:
  std::function<void()> releaseStep_;
  bool released_ = false;
};

// Held by a clean-up of a session's storage (a deletion of the session or of its video).
class SessionVideoCleanupLease : public SessionVideoGuardLease {
  using SessionVideoGuardLease::SessionVideoGuardLease;
};
// Held by an edit of a session's video links or a copy into its managed folder.
class SessionVideoMutationLease : public SessionVideoGuardLease {
  using SessionVideoGuardLease::SessionVideoGuardLease;
};

// Keeps the clean-up of a session's storage apart from the work that must not see its files vanish: video
// edits and copies (mutation leases, any number at once) and exports (which ask isCleanupActive). One
// clean-up holds a session at a time and none starts while edits are open; no edit starts while a clean-up
// holds the session or a durable deletion has reserved it. Durable deletions reserve early and take their
// lease in reservation order. Keyed by the session storage key. In memory, main loop only; nothing throws.
// Leases point back at the guard, which outlives them (one guard lives for the whole run).
class SessionVideoCleanupExportGuard {
 public:
  // False when either id is blank. A second reservation of one operation keeps the first time.
  bool reserveCleanup(const std::string& sessionId, const std::string& operationId, std::int64_t reservedAtMicrosUtc);
  void releaseCleanupReservation(const std::string& sessionId, const std::string& operationId);
  // Releases every reservation whose operation is known but no longer live.
  void reconcileCleanupReservations(const std::set<std::string>& liveOperationIds,
                                    const std::set<std::string>& knownOperationIds);
  std::set<std::string> cleanupReservationIds() const;
  bool hasAnyCleanupReservation(const std::string& sessionId) const;
  bool isCleanupActive(const std::string& sessionId) const;

  // None while the session is reserved, edited or already held.
  std::optional<SessionVideoCleanupLease> tryAcquireCleanup(const std::string& sessionId);
  // None unless `operationId` holds the session's oldest reservation and nothing else holds or edits it.
  std::optional<SessionVideoCleanupLease> tryAcquireReservedCleanup(const std::string& sessionId,
                                                                     const std::string& operationId);
  // None while a clean-up holds or has reserved the session.
  std::optional<SessionVideoMutationLease> tryAcquireVideoMutation(const std::string& sessionId);

 private:
  struct Reservation {
    std::string operationId;
    std::int64_t reservedAtMicrosUtc = 0;
  };

  std::unordered_set<std::string> cleanupHolders_;
  std::unordered_map<std::string, std::string> reservedCleanupOperation_;
  // Per session, oldest first; ties by operation id.
  std::map<std::string, std::vector<Reservation>> reservations_;
  std::unordered_map<std::string, std::int64_t> videoMutationCounts_;
};

// True for an id that is empty once white space is trimmed.
bool isBlankId(const std::string& id);

}  // namespace quorvane::session_media
