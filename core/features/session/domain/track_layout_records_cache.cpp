/*
 * Serves the best-lap index and the records derived from it, rebuilding both when the list pointer
 * or the catalogue revision differs; records goes through bestLaps first so that stale records are
 * dropped before it reads them.
 */
#include "core/features/session/domain/track_layout_records_cache.h"

namespace quorvane {

std::shared_ptr<const TrackLayoutBestLaps> TrackLayoutRecordsCache::bestLaps(const SessionRecordingListPtr& sessions) {
  if (bestLaps_ && sessions == sessions_ && bestLaps_->isCurrent()) return bestLaps_;
  // Holding the pointer keeps the old list alive, so a new list can't reuse its address and pass
  // as unchanged.
  sessions_ = sessions;
  records_.reset();
  static const SessionRecordingList kNoSessions;
  bestLaps_ = std::make_shared<const TrackLayoutBestLaps>(sessions ? *sessions : kNoSessions, catalog_);
  return bestLaps_;
}

const std::vector<SessionTrackRecord>& TrackLayoutRecordsCache::records(const SessionRecordingListPtr& sessions) {
  const auto index = bestLaps(sessions);
  if (!records_) records_ = sessionTrackRecords(sessions_, *index);
  return *records_;
}

}  // namespace quorvane
