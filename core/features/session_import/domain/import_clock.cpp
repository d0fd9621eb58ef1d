/*
 * Converts between instants on the UTC time line and clock readings, which are calendar fields
 * without a known zone, and finds the offset or UTC day that links the two. Field microseconds
 * count those calendar fields as if they were UTC, so subtracting the real instant from them
 * yields an offset. Functions that get no offset fall back on this device's zone, so their results
 * can differ between devices.
 */
#include "core/features/session_import/domain/import_clock.h"

#include <cmath>
#include <cstdlib>

#include "core/features/session_import/domain/import_text.h"
#include "core/platform/numeric/integer_division.h"
#include "core/platform/text/number_text.h"

namespace quorvane::session_import {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
constexpr std::int64_t kQuarterHourSeconds = 900;
// How far an implied offset may lie from a whole quarter hour, which leaves room for a clock that
// is some seconds off.
constexpr std::int64_t kQuarterHourToleranceMicros = 60 * kMicrosPerSecond;

bool plausibleOffsetMicros(std::int64_t micros) {
  return micros >= kMinimumUtcOffsetSeconds * kMicrosPerSecond && micros <= kMaximumUtcOffsetSeconds * kMicrosPerSecond;
}

// Whole seconds (cut towards zero) in quarter hours, rounded with halves away from zero, back in seconds.
std::int64_t nearestQuarterHourSeconds(std::int64_t micros) {
  const std::int64_t seconds = micros / kMicrosPerSecond;
  // The division is done in double so that the fraction survives: 7000 s is 7.78 quarters, rounds
  // to 8 and gives 7200 s, where integer division would give 6300.
  const auto quarters = static_cast<std::int64_t>(std::round(static_cast<double>(seconds) / kQuarterHourSeconds));
  return quarters * kQuarterHourSeconds;
}

// This device's offset from UTC at an instant.
std::int64_t localOffsetMicrosAt(std::int64_t instantMicros) {
  return DateTime::fromEpochMicroseconds(instantMicros, false).fieldMicroseconds() - instantMicros;
}

}  // namespace

DateTime instantOfClockReading(const DateTime& reading, int offsetMinutes) {
  // A reading of 14:00 at offset 120 is the instant 12:00 UTC.
  return DateTime::fromEpochMicroseconds(reading.fieldMicroseconds() - offsetMinutes * kMicrosPerMinute, true);
}

std::optional<DateTime> clockReadingOf(const DateTime& instant, int offsetMinutes) {
  const std::int64_t shifted = instant.microsecondsSinceEpoch() + offsetMinutes * kMicrosPerMinute;
  const DateTime local = DateTime::fromEpochMicroseconds(shifted, true).withFieldsAsLocal();
  // A local reading that the zone skips comes back with other fields once placed on the time line.
  const DateTime placed = DateTime::fromEpochMicroseconds(local.microsecondsSinceEpoch(), false);
  // If the device's zone jumps from 02:00 to 03:00, a reading of 02:30 does not exist there, comes
  // back changed and yields none.
  if (placed.fieldMicroseconds() != shifted) return std::nullopt;
  return local;
}

ImportedSessionClock importedSessionClock(std::int64_t durationMs, std::optional<int> offsetMinutes,
                                          const DateTime& start) {
  const std::int64_t durationMicros = durationMs * 1000;
  if (offsetMinutes) {
    const auto started = clockReadingOf(start, *offsetMinutes);
    const auto stopped =
        clockReadingOf(DateTime::fromEpochMicroseconds(start.microsecondsSinceEpoch() + durationMicros, true),
                       *offsetMinutes);
    // Both ends must be showable and exactly the duration apart; otherwise both switch to the
    // device's zone, so start and stop never mix two clocks. A start at 10:00 UTC with offset 120
    // and 90 minutes gives 12:00 to 13:30.
    if (started && stopped && stopped->fieldMicroseconds() - started->fieldMicroseconds() == durationMicros) {
      return {offsetMinutes, *started, *stopped};
    }
  }
  const std::int64_t startMicros = start.microsecondsSinceEpoch();
  return {std::nullopt, DateTime::fromEpochMicroseconds(startMicros, false),
          DateTime::fromEpochMicroseconds(startMicros + durationMicros, false)};
}

std::optional<int> clockReadingUtcOffsetMinutes(const DateTime& reading, const DateTime& instant) {
  const std::int64_t d = reading.fieldMicroseconds() - instant.microsecondsSinceEpoch();
  if (!plausibleOffsetMicros(d)) return std::nullopt;
  // Snaps to the nearest quarter hour however far away it is: a difference of 2 h 7 min still
  // gives 120.
  return static_cast<int>(nearestQuarterHourSeconds(d) / 60);
}

DateTime clockReadingOnThisDevice(const DateTime& reading) { return reading.withFieldsAsLocal().toUtc(); }

std::optional<DateTime> resolveClockReadingUtc(const DateTime& reading, double utcSecondsOfDay) {
  // Checked before llround, whose result is unspecified for NaN and infinite input.
  if (!std::isfinite(utcSecondsOfDay) || utcSecondsOfDay < 0 || utcSecondsOfDay >= 86'400) return std::nullopt;
  const auto t = static_cast<std::int64_t>(std::llround(utcSecondsOfDay * 1e6));
  const std::int64_t r = reading.fieldMicroseconds();
  const std::int64_t reference = localOffsetMicrosAt(clockReadingOnThisDevice(reading).microsecondsSinceEpoch());
  // Floor division also finds the right midnight before 1970, where plain division cuts towards
  // zero and would land on the following one.
  const std::int64_t midnight = floorDiv(r, kMicrosPerDay) * kMicrosPerDay;
  std::optional<std::int64_t> best;
  std::int64_t bestDistance = 0;
  // The UTC time has no date, so the days before, on and after the reading are tried. For a
  // reading of 01:30 and 23:30 UTC, they imply offsets of +2 h, -22 h and -46 h.
  for (int k = -1; k <= 1; ++k) {
    const std::int64_t candidate = midnight + k * kMicrosPerDay + t;
    const std::int64_t implied = r - candidate;
    if (!plausibleOffsetMicros(implied)) continue;
    // An implied offset of 2 h 0 min 20 s passes; 2 h 7 min is seven minutes off and is skipped.
    if (std::llabs(implied - nearestQuarterHourSeconds(implied) * kMicrosPerSecond) > kQuarterHourToleranceMicros) {
      continue;
    }
    const std::int64_t distance = std::llabs(implied - reference);
    // Neighbouring days imply offsets 24 hours apart, such as +13 h and -11 h, so if more than one
    // is left the one closest to the device's offset wins. On a tie the earlier day stays.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  if (!best) return std::nullopt;
  return DateTime::fromEpochMicroseconds(*best, true);
}

std::optional<DateTime> compactClockStampReading(const std::array<std::string_view, 6>& groups) {
  std::array<std::int64_t, 6> fields{};
  for (size_t i = 0; i < groups.size(); ++i) {
    // Six digits at most: a stamp's groups are short, and this keeps every field far inside its type.
    if (groups[i].empty() || groups[i].size() > 6) return std::nullopt;
    for (char c : groups[i]) {
      if (!isAsciiDigit(c)) return std::nullopt;
    }
    // Dereferenced without a check because the group is known to hold one to six digits.
    fields[i] = *parseDecimalInteger(groups[i]);
  }
  return DateTime::utc(fields[0], static_cast<int>(fields[1]), static_cast<int>(fields[2]),
                       static_cast<int>(fields[3]), static_cast<int>(fields[4]), static_cast<int>(fields[5]));
}

std::optional<DateTime> trackAddictFileNameClock(std::string_view fileName) {
  auto isAlnum = [](char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digitsAt = [&](size_t from, size_t count) {
    if (from + count > fileName.size()) return false;
    for (size_t k = 0; k < count; ++k) {
      if (!isAsciiDigit(fileName[from + k])) return false;
    }
    return true;
  };
  constexpr size_t kStampLength = 4 + 8 + 1 + 6;  // "log-" YYYYMMDD "-" HHMMSS
  // Adding to i instead of subtracting from the size keeps names shorter than a stamp from
  // wrapping the unsigned value.
  for (size_t i = 0; i + kStampLength <= fileName.size(); ++i) {
    if (!containsIgnoringAsciiCase(fileName.substr(i, 4), "log-")) continue;
    // Skips a "log-" that ends a longer word, as in "catalog-", but accepts one after a space or
    // underscore.
    if (i > 0 && isAlnum(fileName[i - 1])) continue;
    if (!digitsAt(i + 4, 8) || fileName[i + 12] != '-' || !digitsAt(i + 13, 6)) continue;
    // Starts after "log-", so the date fills positions 0 to 7, the dash is 8 and the time starts
    // at 9: "log-20240502-143005" reads as 14:30:05 on 2 May 2024.
    const std::string_view s = fileName.substr(i + 4);
    return compactClockStampReading(
        {s.substr(0, 4), s.substr(4, 2), s.substr(6, 2), s.substr(9, 2), s.substr(11, 2), s.substr(13, 2)});
  }
  return std::nullopt;
}

std::optional<DateTime> localTimeOnDay(const DateTime& date, std::int64_t timeOfDayMs) {
  // Beyond three days no candidate can land on the date; the bound also keeps the arithmetic in range.
  constexpr std::int64_t kMaximumShiftMs = 3 * 86'400'000LL;
  if (timeOfDayMs < -kMaximumShiftMs || timeOfDayMs > kMaximumShiftMs) return std::nullopt;
  for (int k = -1; k <= 1; ++k) {
    // Day 0 or a day past the month's end can occur here, so this relies on DateTime::utc carrying
    // it into the neighbouring month.
    const DateTime midnight = DateTime::utc(date.year(), date.month(), date.day() + k);
    const std::int64_t instant = midnight.microsecondsSinceEpoch() + timeOfDayMs * 1000;
    const DateTime local = DateTime::fromEpochMicroseconds(instant, false);
    // Two hours ahead of UTC, 23:30 UTC falls on the wanted date only when counted from the
    // previous UTC midnight, giving 01:30. The earliest match is returned.
    if (local.year() == date.year() && local.month() == date.month() && local.day() == date.day()) return local;
  }
  return std::nullopt;
}

}  // namespace quorvane::session_import
