#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// A camera clock that was simply wrong, or one set to another time zone (whole quarter hours).
enum class SessionVideoClockErrorKind { clock, timeZone };

// How far a camera's clock was off when its footage was matched to a session: camera clock minus session
// clock at the clip's start, and the sync source that measured the clip's position.
struct SessionVideoClockError {
  std::int64_t offsetMs = 0;  // positive when the camera's clock ran ahead
  SessionVideoClockErrorKind kind = SessionVideoClockErrorKind::clock;
  std::string source{};

  // The error of a clip group, measured from its first chapter when the group was placed by a measurement
  // ("chirp", "goproGps", "rpm") or by hand, or carries a measured offset it can go back to; none otherwise.
  static std::optional<SessionVideoClockError> measure(const SessionVideoAlignment& alignment,
                                                       const std::string& groupId,
                                                       const std::vector<SessionVideoSegment>& segments,
                                                       const SessionRecordingSummary& session);
  // The error of one clip placed `offsetMs` into the session by `source`; none for an imported session, a
  // source that is neither measured nor manual, a phone clip or a clip without a capture start.
  static std::optional<SessionVideoClockError> ofClip(const SessionVideoSegment& segment, std::int64_t offsetMs,
                                                      const SessionRecordingSummary& session,
                                                      const std::string& source);
  // A time-zone error lies within 2 minutes of a whole number (at least 2) of quarter hours, within 26 h.
  static SessionVideoClockErrorKind classify(std::int64_t errorMs);
  // The group's segment that starts first on the session timeline (then the lowest chapter index).
  static std::optional<SessionVideoSegment> firstChapterOf(const std::vector<SessionVideoSegment>& segments,
                                                           std::string_view groupId);

  // Over 30 s either way.
  bool warrantsWarning() const;
  // The session's capture window (or one of its other cameras') recorded this camera error within 30 s.
  bool isKeptBy(const SessionRecordingSummary& session) const;

  bool operator==(const SessionVideoClockError&) const = default;
};

// "SessionVideoClockError(errorMs: …, kind: timeZone, source: rpm)".
std::string toString(const SessionVideoClockError& error);

// The size of a clock error in the units it is told in, already rounded.
struct SessionVideoClockErrorMagnitude {
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;

  bool operator==(const SessionVideoClockErrorMagnitude&) const = default;
};

// |offset| rounded for telling, halves away from zero: a time-zone error to quarter hours (hours
// and minutes); under 10 minutes to 10 s (minutes and seconds); from 48 hours to whole days;
// otherwise to whole minutes (hours and minutes).
SessionVideoClockErrorMagnitude magnitudeOf(const SessionVideoClockError& error);

}  // namespace quorvane::session_video
