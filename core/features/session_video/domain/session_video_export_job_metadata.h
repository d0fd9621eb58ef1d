#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What an export renders: the whole video (possibly trimmed to the timed laps or a lap range),
// one lap, or an optimal lap stitched from sectors.
enum class SessionVideoExportTargetType { wholeVideo, lap, optimalLap };

// "wholeVideo", "lap", "optimalLap".
std::string_view nameOf(SessionVideoExportTargetType type);

// A run of laps exported as one video; first < last and startedAtMs < endedAtMs always hold.
struct SessionVideoExportLapRange {
  std::int64_t firstLapNumber = 0;
  std::int64_t lastLapNumber = 0;
  std::int64_t startedAtMs = 0;
  std::int64_t endedAtMs = 0;

  // None unless first < last and start < end: a range is never built from data that breaks it.
  static std::optional<SessionVideoExportLapRange> of(std::int64_t first, std::int64_t last, std::int64_t startMs,
                                                      std::int64_t endMs);
  // "laps-3-5@1000-9000|": the range's piece of a source assignment key.
  std::string sourceAssignmentKeyMarker() const;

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

  bool operator==(const SessionVideoExportJobMetadata&) const = default;
};

}  // namespace quorvane::session_video
