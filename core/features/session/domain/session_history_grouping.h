#pragma once

// The session library as a history of track days: sessions grouped by month,
// then by day and venue, each group with its best lap. Pure functions over a
// session list; the only outside input is the track catalogue, which resolves a
// session without a layout id to its catalogue layout.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/platform/time/date_time.h"

namespace quorvane {

// The library hands its session list out as one shared object; caches compare it by identity.
using SessionRecordingList = std::vector<SessionRecordingSummary>;
using SessionRecordingListPtr = std::shared_ptr<const SessionRecordingList>;
// A session of such a list; keeps the whole list alive.
using SessionRecordingPtr = std::shared_ptr<const SessionRecordingSummary>;

// A session's fastest timed lap, the earlier of equal ones; a negative duration counts as 0.
// Points into the session.
const SessionLapSummary* bestCountingLap(const SessionRecordingSummary& session);

// "Venue · Layout", or the name alone without a layout name.
std::string venueDisplayName(const std::string& name, const std::optional<std::string>& layoutName);

// The layout a session is grouped and ranked under: its layout key's layout id and the layout's
// display name.
struct SessionLayoutPlacement {
  std::optional<std::string> layoutId;
  std::optional<std::string> layoutName;
};
SessionLayoutPlacement sessionLayoutPlacement(const SessionRecordingSummary& session,
                                              const TrackLayoutCatalog& catalog);

struct SessionDayVenueGroup {
  DateTime day;  // midnight of the session's wall-clock date, zone-less
  std::string trackId;
  std::string trackName;  // of the group's first session
  std::optional<std::string> layoutId;
  std::optional<std::string> layoutName;
  std::vector<SessionRecordingPtr> sessions;  // in input order

  // "Y-M-D-track-layout", no leading zeros. Two venues can share a key text
  // ("spa"/"francorchamps-gp" and "spa-francorchamps"/"gp"), so groups are
  // formed by (day, track id, layout id), never by this text.
  std::string key() const;
  std::string displayName() const { return venueDisplayName(trackName, layoutName); }
  // The strictly fastest counting lap over the sessions; points into its session.
  const SessionLapSummary* bestLap() const;
};

struct SessionMonthGroup {
  std::string month;  // "Y-M"
  std::vector<SessionDayVenueGroup> dayVenueGroups;  // in order of first appearance
};

// One pass in the given order: months and groups appear in the order of their first session.
std::vector<SessionMonthGroup> groupSessionsByMonth(const SessionRecordingListPtr& sessions,
                                                    const TrackLayoutCatalog& catalog);

// The first day-venue group whose key text is `key`.
std::optional<SessionDayVenueGroup> findDayVenueGroup(const SessionRecordingListPtr& sessions, const std::string& key,
                                                      const TrackLayoutCatalog& catalog);

}  // namespace quorvane
