/*
 * Arbitrates, per session, between clean-ups and video edits using three records: current holders,
 * queued reservations and counts of open edits. A reservation blocks new edits and unreserved
 * clean-ups at once, while edits already open run on and delay the reserved clean-up. Taking or
 * releasing a reserved lease leaves its reservation in place, so the session stays blocked until
 * the reservation itself is released. A hold ends when the lease's release is called; destroying
 * the lease does not end it.
 */
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"

#include <algorithm>

namespace quorvane::session_media {

// An empty id counts as blank too, since all_of is true for no characters. The range from tab to
// carriage return covers codes 9 to 13.
bool isBlankId(const std::string& id) {
  return std::all_of(id.begin(), id.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool SessionVideoCleanupExportGuard::reserveCleanup(const std::string& sessionId, const std::string& operationId,
                                                    std::int64_t reservedAtMicrosUtc) {
  if (isBlankId(sessionId) || isBlankId(operationId)) return false;
  // This may create the session's list, but a new list always receives an entry below. No empty
  // list stays in the map, which the presence checks and the front() call rely on.
  auto& list = reservations_[sessionId];
  const bool known = std::any_of(list.begin(), list.end(),
                                 [&](const Reservation& r) { return r.operationId == operationId; });
  if (known) return true;
  list.push_back({operationId, reservedAtMicrosUtc});
  // Sorted on each insert, so a reservation arriving late with an earlier time still goes first:
  // times 200 then 100 end as 100, 200. Equal times fall back to the operation id, which makes the
  // order independent of arrival.
  std::stable_sort(list.begin(), list.end(), [](const Reservation& a, const Reservation& b) {
    if (a.reservedAtMicrosUtc != b.reservedAtMicrosUtc) return a.reservedAtMicrosUtc < b.reservedAtMicrosUtc;
    return a.operationId < b.operationId;
  });
  return true;
}

void SessionVideoCleanupExportGuard::releaseCleanupReservation(const std::string& sessionId,
                                                               const std::string& operationId) {
  auto it = reservations_.find(sessionId);
  if (it == reservations_.end()) return;
  std::erase_if(it->second, [&](const Reservation& r) { return r.operationId == operationId; });
  // Drops the emptied list, because the mere presence of the key means the session is reserved.
  if (it->second.empty()) reservations_.erase(it);
}

void SessionVideoCleanupExportGuard::reconcileCleanupReservations(const std::set<std::string>& liveOperationIds,
                                                                  const std::set<std::string>& knownOperationIds) {
  // With known {a, b} and live {a}, only b is stale. A reservation for c, in neither set, is kept.
  std::set<std::string> stale;
  for (const auto& id : knownOperationIds) {
    if (!liveOperationIds.contains(id)) stale.insert(id);
  }
  if (stale.empty()) return;
  // Pairs are copied out first because releasing erases from the very map and lists being walked,
  // which would invalidate the iterators.
  std::vector<std::pair<std::string, std::string>> doomed;
  for (const auto& [session, list] : reservations_) {
    for (const auto& r : list) {
      if (stale.contains(r.operationId)) doomed.emplace_back(session, r.operationId);
    }
  }
  for (const auto& [session, operation] : doomed) releaseCleanupReservation(session, operation);
}

std::set<std::string> SessionVideoCleanupExportGuard::cleanupReservationIds() const {
  std::set<std::string> ids;
  for (const auto& [session, list] : reservations_) {
    for (const auto& r : list) ids.insert(r.operationId);
  }
  return ids;
}

bool SessionVideoCleanupExportGuard::hasAnyCleanupReservation(const std::string& sessionId) const {
  return reservations_.contains(sessionId);
}

bool SessionVideoCleanupExportGuard::isCleanupActive(const std::string& sessionId) const {
  if (isBlankId(sessionId)) return false;
  return cleanupHolders_.contains(sessionId) || hasAnyCleanupReservation(sessionId);
}

// A reserved session is refused here even when nobody holds it yet; its reservations are served
// through tryAcquireReservedCleanup.
std::optional<SessionVideoCleanupLease> SessionVideoCleanupExportGuard::tryAcquireCleanup(
    const std::string& sessionId) {
  if (isBlankId(sessionId) || hasAnyCleanupReservation(sessionId) || videoMutationCounts_.contains(sessionId) ||
      cleanupHolders_.contains(sessionId)) {
    return std::nullopt;
  }
  cleanupHolders_.insert(sessionId);
  SessionVideoCleanupExportGuard* self = this;
  return SessionVideoCleanupLease([self, sessionId] { self->cleanupHolders_.erase(sessionId); });
}

std::optional<SessionVideoCleanupLease> SessionVideoCleanupExportGuard::tryAcquireReservedCleanup(
    const std::string& sessionId, const std::string& operationId) {
  if (isBlankId(sessionId) || isBlankId(operationId)) return std::nullopt;
  auto it = reservations_.find(sessionId);
  // Only the front entry may proceed. A later operation gets nothing until the earlier reservation
  // is released, even if the earlier one never took its lease.
  if (it == reservations_.end() || it->second.front().operationId != operationId) return std::nullopt;
  if (videoMutationCounts_.contains(sessionId) || cleanupHolders_.contains(sessionId)) return std::nullopt;
  cleanupHolders_.insert(sessionId);
  // Records which operation owns the hold, so the release step can check that it ends its own hold
  // and not one taken since by another operation.
  reservedCleanupOperation_[sessionId] = operationId;
  SessionVideoCleanupExportGuard* self = this;
  return SessionVideoCleanupLease([self, sessionId, operationId] {
    auto held = self->reservedCleanupOperation_.find(sessionId);
    if (held == self->reservedCleanupOperation_.end() || held->second != operationId) return;
    self->reservedCleanupOperation_.erase(held);
    self->cleanupHolders_.erase(sessionId);
  });
}

std::optional<SessionVideoMutationLease> SessionVideoCleanupExportGuard::tryAcquireVideoMutation(
    const std::string& sessionId) {
  if (isBlankId(sessionId) || isCleanupActive(sessionId)) return std::nullopt;
  ++videoMutationCounts_[sessionId];
  SessionVideoCleanupExportGuard* self = this;
  return SessionVideoMutationLease([self, sessionId] {
    auto count = self->videoMutationCounts_.find(sessionId);
    // The last edit removes the entry instead of leaving zero, since the clean-up checks test only
    // for the key. Two open edits go 2, 1, then no entry.
    if (count == self->videoMutationCounts_.end() || count->second <= 1) {
      if (count != self->videoMutationCounts_.end()) self->videoMutationCounts_.erase(count);
      return;
    }
    --count->second;
  });
}

}  // namespace quorvane::session_media
