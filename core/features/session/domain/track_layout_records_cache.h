#pragma once

// What the sessions page keeps between repaints: the best-lap index and the
// fastest-laps records of the session list it last served. A new list object
// or a catalogue reload rebuilds them; a list changed in place is not noticed,
// which is why the library hands out a new list on every change.

#include <memory>
#include <optional>
#include <vector>

#include "core/features/session/domain/session_track_records.h"
#include "core/features/session/domain/track_layout_best_laps.h"

namespace quorvane {

class TrackLayoutRecordsCache {
 public:
  explicit TrackLayoutRecordsCache(std::shared_ptr<const TrackLayoutCatalog> catalog)
      : catalog_(std::move(catalog)) {}

  // The index for this very list at the catalogue's current revision.
  std::shared_ptr<const TrackLayoutBestLaps> bestLaps(const SessionRecordingListPtr& sessions);
  const std::vector<SessionTrackRecord>& records(const SessionRecordingListPtr& sessions);

 private:
  std::shared_ptr<const TrackLayoutCatalog> catalog_;
  SessionRecordingListPtr sessions_;
  std::shared_ptr<const TrackLayoutBestLaps> bestLaps_;
  std::optional<std::vector<SessionTrackRecord>> records_;
};

}  // namespace quorvane
