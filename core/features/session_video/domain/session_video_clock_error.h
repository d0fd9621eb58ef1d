#pragma once

#include <cstdint>

namespace quorvane::session_video {

// A camera clock that was simply wrong, or one set to another time zone (whole quarter hours).
enum class SessionVideoClockErrorKind { clock, timeZone };

// How far a camera's clock was off when its footage was matched to a session.
struct SessionVideoClockError {
  std::int64_t offsetMs = 0;  // positive when the camera's clock ran ahead
  SessionVideoClockErrorKind kind = SessionVideoClockErrorKind::clock;

  bool operator==(const SessionVideoClockError&) const = default;
};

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
