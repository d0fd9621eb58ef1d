/*
 * Turns a flat session list into months that hold day-and-venue groups, and picks the best laps of
 * sessions and groups. A single pass resolves each session's layout first, because the resolved id
 * is part of the group's identity, and then finds or creates its month and group through two hash
 * maps of positions. The groups share ownership of the whole list, so lap pointers taken from a
 * group stay valid while it lives. Looking a group up by key runs the same grouping again.
 */
#include "core/features/session/domain/session_history_grouping.h"

#include <unordered_map>

namespace quorvane {

namespace {

// An unambiguous text of a (day, track id, layout id) tuple: lengths keep the parts apart.
std::string dayVenueIdentity(std::int64_t year, int month, int day, const std::string& trackId,
                             const std::optional<std::string>& layoutId) {
  // The track "spa" with layout "francorchamps-gp" ends in "3:spa|16:francorchamps-gp", while
  // "spa-francorchamps" with "gp" ends in "17:spa-francorchamps|2:gp". An absent layout adds
  // nothing, whereas an empty one would add "|0:".
  std::string identity = std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "|" +
                         std::to_string(trackId.size()) + ":" + trackId;
  if (layoutId) identity += "|" + std::to_string(layoutId->size()) + ":" + *layoutId;
  return identity;
}

}  // namespace

const SessionLapSummary* bestCountingLap(const SessionRecordingSummary& session) {
  const SessionLapSummary* best = nullptr;
  for (const auto& lap : session.laps) {
    if (lap.type != SessionLapType::timed) continue;
    // Durations alone decide here; the lap's isBest flag is not consulted.
    if (!best || lap.duration() < best->duration()) best = &lap;
  }
  return best;
}

std::string venueDisplayName(const std::string& name, const std::optional<std::string>& layoutName) {
  if (layoutName && !layoutName->empty()) return name + " \u00B7 " + *layoutName;
  return name;
}

SessionLayoutPlacement sessionLayoutPlacement(const SessionRecordingSummary& session,
                                              const TrackLayoutCatalog& catalog) {
  // A non-empty id of the session's own is kept as it is; an empty one is treated like a missing
  // one and goes on to the catalogue.
  if (session.layoutId && !session.layoutId->empty()) {
    return {session.layoutId,
            sessionLayoutDisplayName(catalog, session.trackId, session.layoutId, session.layoutName)};
  }
  if (const auto track = catalog.trackForLayout(session.trackId, session.layoutId)) {
    auto name = visibleLayoutName(track->layoutName);
    if (!name) name = visibleLayoutName(session.layoutName);
    return {track->layoutId, std::move(name)};
  }
  // The id is none even if the session holds an empty text, so both kinds fall into one group.
  return {std::nullopt, sessionLayoutDisplayName(catalog, session.trackId, session.layoutId, session.layoutName)};
}

// Without a layout the text ends in a hyphen, as in "2024-3-7-spa-".
std::string SessionDayVenueGroup::key() const {
  return std::to_string(day.year()) + "-" + std::to_string(day.month()) + "-" + std::to_string(day.day()) + "-" +
         trackId + "-" + layoutId.value_or("");
}

const SessionLapSummary* SessionDayVenueGroup::bestLap() const {
  const SessionLapSummary* best = nullptr;
  for (const auto& session : sessions) {
    const auto* lap = bestCountingLap(*session);
    if (lap && (!best || lap->duration() < best->duration())) best = lap;
  }
  return best;
}

std::vector<SessionMonthGroup> groupSessionsByMonth(const SessionRecordingListPtr& sessions,
                                                    const TrackLayoutCatalog& catalog) {
  std::vector<SessionMonthGroup> months;
  if (!sessions) return months;
  std::unordered_map<std::string, std::size_t> monthIndex;
  // (month, group) positions by day-venue identity.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> groupIndex;
  for (std::size_t i = 0; i < sessions->size(); ++i) {
    const SessionRecordingSummary& session = (*sessions)[i];
    const DateTime& started = session.startedAt;
    const std::string month = std::to_string(started.year()) + "-" + std::to_string(started.month());
    // months.size() is the position the new month is about to take; for a known month try_emplace
    // ignores it and returns the stored position.
    auto [monthAt, newMonth] = monthIndex.try_emplace(month, months.size());
    if (newMonth) months.push_back({month, {}});

    SessionLayoutPlacement placement = sessionLayoutPlacement(session, catalog);
    const std::string identity =
        dayVenueIdentity(started.year(), started.month(), started.day(), session.trackId, placement.layoutId);
    // The 0 is a placeholder until the group's position is known below. Positions are kept instead
    // of pointers because push_back may move the elements.
    auto [groupAt, newGroup] = groupIndex.try_emplace(identity, monthAt->second, 0);
    auto& groups = months[groupAt->second.first].dayVenueGroups;
    if (newGroup) {
      groupAt->second.second = groups.size();
      groups.push_back({DateTime::local(started.year(), started.month(), started.day()), session.trackId,
                        session.trackName, std::move(placement.layoutId), std::move(placement.layoutName), {}});
    }
    // This shares the list's ownership but points at one element, so no session is copied.
    groups[groupAt->second.second].sessions.emplace_back(sessions, &session);
  }
  return months;
}

std::optional<SessionDayVenueGroup> findDayVenueGroup(const SessionRecordingListPtr& sessions, const std::string& key,
                                                      const TrackLayoutCatalog& catalog) {
  for (auto& month : groupSessionsByMonth(sessions, catalog)) {
    for (auto& group : month.dayVenueGroups) {
      // The grouping is a temporary of this call, so its group can be moved out.
      if (group.key() == key) return std::move(group);
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
