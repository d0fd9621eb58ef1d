#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/platform/channels/channel_value.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What an export renders: the whole video (possibly trimmed to the timed laps or a lap range),
// one lap, or an optimal lap stitched from sectors.
enum class SessionVideoExportTargetType { wholeVideo, lap, optimalLap };

// "wholeVideo", "lap", "optimalLap".
std::string_view nameOf(SessionVideoExportTargetType type);

// Where a finished export goes.
enum class SessionVideoExportDestination { photos, file };

// "photos", "file".
std::string_view nameOf(SessionVideoExportDestination destination);

// A run of laps exported as one video; first < last and startedAtMs < endedAtMs always hold.
struct SessionVideoExportLapRange {
  std::int64_t firstLapNumber = 0;
  std::int64_t lastLapNumber = 0;
  std::int64_t startedAtMs = 0;
  std::int64_t endedAtMs = 0;

  // None unless first < last and start < end: a range is never built from data that breaks it.
  static std::optional<SessionVideoExportLapRange> of(std::int64_t first, std::int64_t last, std::int64_t startMs,
                                                      std::int64_t endMs);
  // The range the user's chosen laps cover, in any order: from the earliest start to the latest end.
  // None for fewer than two laps, for a lap that does not end after it starts, and when the
  // earliest-starting lap's number is not below the latest-ending one's.
  static std::optional<SessionVideoExportLapRange> spanning(const std::vector<SessionLapSummary>& laps);
  // The laps that may bound a range: timed laps that end after they start, in list order.
  static std::vector<SessionLapSummary> candidates(const std::vector<SessionLapSummary>& laps);

  // "laps-3-5@1000-9000|": the range's piece of a source assignment key.
  std::string sourceAssignmentKeyMarker() const;

  // {"firstLapNumber", "lastLapNumber", "startedAtMs", "endedAtMs"}.
  Json toJson() const;
  // None unless all four numbers are there (fractions truncated) and form a range; a value that is not a
  // number throws VideoJsonTypeError.
  static std::optional<SessionVideoExportLapRange> fromJson(const Json& json);

  bool operator==(const SessionVideoExportLapRange&) const = default;
};

// The identification of an export job that the host keeps with the job and hands back in every
// snapshot, so that the application recognises its own jobs after a restart. The source
// assignment key says what beyond session and target makes two renders differ; the flags below
// read its markers back.
struct SessionVideoExportJobMetadata {
  std::string sessionId;
  std::string sessionTrackName;
  std::optional<DateTime> sessionStartedAt;  // UTC
  SessionVideoExportTargetType targetType = SessionVideoExportTargetType::wholeVideo;
  std::optional<std::int64_t> lapNumber;
  std::optional<std::string> sourceAssignmentKey;

  // The key begins with "day-optimal|".
  bool isDayOptimal() const;
  // The key marks an export that opens with the intro title.
  bool startsWithIntroTitle() const;
  // A whole-video export trimmed to the timed laps.
  bool isTimedLapsOnly() const;
  // A whole-video export of a run of laps; none for other targets, a key without the marker, or a
  // marker whose numbers do not fit or break the range's order.
  std::optional<SessionVideoExportLapRange> lapRange() const;
  // The same session, target, lap, timed-laps trim, lap range and intro: the audio, framing, picture and
  // camera pieces of the key do not make a different scope.
  bool rendersSameScopeAs(const SessionVideoExportJobMetadata& other) const;

  // "sessionId", "sessionTrackName", "sessionStartedAtMillis" (null when unknown), "targetType",
  // "lapNumber" (null too), then "sourceAssignmentKey" only when there is one.
  channels::ChannelMap toPlatformMap() const;
  // The map the host hands back: absent keys give empty texts and none; an unknown target type reads
  // as whole video; a value of the wrong kind, or a start time beyond the date range, throws
  // ExportPlatformMapTypeError.
  static SessionVideoExportJobMetadata fromPlatformMap(const channels::ChannelMap& map);

  bool operator==(const SessionVideoExportJobMetadata&) const = default;
};

}  // namespace quorvane::session_video
