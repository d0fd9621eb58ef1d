#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// The time base of imported files. A clock reading is a DateTime whose calendar fields are exactly what a
// logger's wall clock showed (held as a local value or with the fields as UTC; only the fields count). An
// instant is a UTC DateTime. Offsets are whole minutes east of UTC. Nothing here throws on data: impossible
// readings and offsets give none.

// Offsets beyond these bounds (−12:30 and +14:30) are no zone's.
inline constexpr std::int64_t kMinimumUtcOffsetSeconds = -45'000;
inline constexpr std::int64_t kMaximumUtcOffsetSeconds = 52'200;

// The reading's fields as UTC, minus the offset.
DateTime instantOfClockReading(const DateTime& reading, int offsetMinutes);

// The wall-clock reading of the instant at that offset, as a local value of this device; none when this
// device's zone cannot show those fields (a time skipped by a daylight-saving change).
std::optional<DateTime> clockReadingOf(const DateTime& instant, int offsetMinutes);

struct ImportedSessionClock {
  std::optional<int> utcOffsetMinutes;
  DateTime startedAt;
  DateTime stoppedAt;

  bool operator==(const ImportedSessionClock&) const = default;
};

// The recorded start, end and offset of an imported session: the logger's own wall clock when the offset is
// known and both readings exist, else this device's local time of the start and the end.
ImportedSessionClock importedSessionClock(std::int64_t durationMs, std::optional<int> offsetMinutes,
                                          const DateTime& start);

// The offset implied by a reading and the instant it was taken, in quarter hours; none beyond the bounds.
std::optional<int> clockReadingUtcOffsetMinutes(const DateTime& reading, const DateTime& instant);

// The instant at which this device's wall clock shows the reading's fields.
DateTime clockReadingOnThisDevice(const DateTime& reading);

// The instant of a file whose header gives a local reading (date and time) and whose rows give the UTC time
// of day: the UTC day (the reading's date, the day before or after) whose implied offset is a plausible
// quarter hour closest to this device's offset at the reading.
std::optional<DateTime> resolveClockReadingUtc(const DateTime& reading, double utcSecondsOfDay);

// Year, month, day, hour, minute and second as digit groups, read as a reading with UTC fields; none when a
// group is empty or holds anything but digits.
std::optional<DateTime> compactClockStampReading(const std::array<std::string_view, 6>& groups);

// The "log-YYYYMMDD-HHMMSS" stamp of a logger's file name (any case, with no letter or digit just before
// "log-"), read as a reading; none without one.
std::optional<DateTime> trackAddictFileNameClock(std::string_view fileName);

// A UTC time of day placed on the local calendar date that the user chose, tried on the day before, the day
// itself and the day after; the local date-time that falls on the date, or none.
std::optional<DateTime> localTimeOnDay(const DateTime& date, std::int64_t timeOfDayMs);

}  // namespace quorvane::session_import
