#pragma once

// The all-time best lap of each layout over a session list, keyed by layout
// key (a session without a layout id resolves through the catalogue). Built
// at one catalogue revision; `isCurrent` turns false once the catalogue's
// track list is replaced. Layout keys are resolved once per (track id, layout
// id) pair. Not for use from several threads at once.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/features/session/domain/session_history_grouping.h"

namespace quorvane {

class TrackLayoutBestLaps {
 public:
  TrackLayoutBestLaps(const SessionRecordingList& sessions, std::shared_ptr<const TrackLayoutCatalog> catalog);

  // The best timed lap of the pair's layout key; none without a timed lap there.
  std::optional<std::chrono::milliseconds> bestAt(const std::string& trackId,
                                                  const std::optional<std::string>& layoutId) const;
  TrackLayoutKey keyOf(const std::string& trackId, const std::optional<std::string>& layoutId) const;
  // A timed lap no longer than its layout's best (or at a layout without one).
  bool isAllTimeBest(const SessionRecordingSummary& session, const SessionLapSummary& lap) const;
  bool dayBestIsAllTimeBest(const SessionDayVenueGroup& group) const;
  bool isCurrent() const { return catalog_->revision() == revision_; }
  std::int64_t revision() const { return revision_; }
  const TrackLayoutCatalog& catalog() const { return *catalog_; }

 private:
  std::shared_ptr<const TrackLayoutCatalog> catalog_;
  std::int64_t revision_ = 0;
  std::unordered_map<std::string, std::chrono::milliseconds> bestByKey_;
  mutable std::unordered_map<std::string, TrackLayoutKey> keyByPair_;
};

// An unambiguous text of a layout key, for maps.
std::string trackLayoutKeyText(const TrackLayoutKey& key);

}  // namespace quorvane
