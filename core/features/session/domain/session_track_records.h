#pragma once

// The fastest-laps table: for each venue and layout, each car's fastest lap,
// marked when it is the layout's all-time best over all cars.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/session/domain/track_layout_best_laps.h"

namespace quorvane {

// "id:" and the car id, else "name:" and the car name trimmed and lower-cased.
std::string sessionCarKey(const SessionRecordingSummary& session);

struct SessionTrackRecord {
  std::string trackId;
  std::string trackName;  // of the most recent session at the layout
  std::optional<std::string> layoutId;
  std::optional<std::string> layoutName;
  std::string carKey;
  SessionRecordingPtr session;  // holds the record
  SessionLapSummary lap;
  std::chrono::milliseconds allTimeBest{0};  // over all cars at the layout

  // The JSON array text [trackId, layoutId or null, carKey].
  std::string key() const;
  std::string displayName() const { return venueDisplayName(trackName, layoutName); }
  bool isAllTimeBest() const { return lap.duration() <= allTimeBest; }
};

// Layouts by latest session first, then track and layout id; within a layout
// the cars by lap time, then by session start.
std::vector<SessionTrackRecord> sessionTrackRecords(const SessionRecordingListPtr& sessions,
                                                    const TrackLayoutBestLaps& bestLaps);

enum class SessionTrackRecordGrouping { none, track, car };

struct SessionTrackRecordGroup {
  std::string key;
  std::optional<std::string> title;
  std::vector<SessionTrackRecord> records;
};

// none: one group ""; track: by [trackId, layoutId], titled by the first
// record's display name; car: by car key, titled by the car name of the most
// recently started session. Groups in order of first appearance.
std::vector<SessionTrackRecordGroup> groupSessionTrackRecords(const std::vector<SessionTrackRecord>& records,
                                                              SessionTrackRecordGrouping grouping);

}  // namespace quorvane
