/*
 * Reduces a list of recorded sessions to the shortest timed lap per track layout and answers
 * whether a given lap equals or beats it. The constructor fills the map of bests once; later
 * queries go from ids through keyOf to a layout key, then to its text and into that map, so
 * building and asking must form the key text the same way.
 */
#include "core/features/session/domain/track_layout_best_laps.h"

namespace quorvane {

namespace {

std::string lengthPrefixed(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

// The length prefix keeps ids that contain separators apart, and a missing layout differs from an
// empty one: track "ab" gives "2:ab|-" without a layout and "2:ab|0:" with an empty one.
std::string pairText(const std::string& trackId, const std::optional<std::string>& layoutId) {
  return lengthPrefixed(trackId) + (layoutId ? "|" + lengthPrefixed(*layoutId) : std::string("|-"));
}

}  // namespace

std::string trackLayoutKeyText(const TrackLayoutKey& key) { return pairText(key.trackId, key.layoutId); }

TrackLayoutBestLaps::TrackLayoutBestLaps(const SessionRecordingList& sessions,
                                         std::shared_ptr<const TrackLayoutCatalog> catalog)
    : catalog_(std::move(catalog)), revision_(catalog_->revision()) {
  for (const auto& session : sessions) {
    const std::string key = trackLayoutKeyText(keyOf(session.trackId, session.layoutId));
    for (const auto& lap : session.laps) {
      if (lap.type != SessionLapType::timed) continue;
      auto [at, added] = bestByKey_.try_emplace(key, lap.duration());
      // try_emplace leaves an existing entry alone, so 62000 ms followed by 61500 ms is lowered
      // here.
      if (!added && lap.duration() < at->second) at->second = lap.duration();
    }
  }
}

TrackLayoutKey TrackLayoutBestLaps::keyOf(const std::string& trackId, const std::optional<std::string>& layoutId) const {
  const std::string pair = pairText(trackId, layoutId);
  if (const auto at = keyByPair_.find(pair); at != keyByPair_.end()) return at->second;
  TrackLayoutKey key = trackLayoutKey(*catalog_, trackId, layoutId);
  keyByPair_.emplace(pair, key);
  return key;
}

std::optional<std::chrono::milliseconds> TrackLayoutBestLaps::bestAt(const std::string& trackId,
                                                                     const std::optional<std::string>& layoutId) const {
  const auto at = bestByKey_.find(trackLayoutKeyText(keyOf(trackId, layoutId)));
  if (at == bestByKey_.end()) return std::nullopt;
  return at->second;
}

bool TrackLayoutBestLaps::isAllTimeBest(const SessionRecordingSummary& session, const SessionLapSummary& lap) const {
  if (lap.type != SessionLapType::timed) return false;
  const auto best = bestAt(session.trackId, session.layoutId);
  return !best || lap.duration() <= *best;
}

bool TrackLayoutBestLaps::dayBestIsAllTimeBest(const SessionDayVenueGroup& group) const {
  const SessionLapSummary* best = group.bestLap();
  if (!best || best->type != SessionLapType::timed) return false;
  for (const auto& session : group.sessions) {
    // Compared by address, not by time: the group's best lap comes without its session, whose
    // track and layout the check needs.
    if (bestCountingLap(*session) == best) return isAllTimeBest(*session, *best);
  }
  return false;
}

}  // namespace quorvane
