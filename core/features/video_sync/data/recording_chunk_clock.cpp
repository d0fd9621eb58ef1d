/*
 * Works out when a recording began from the clock its recorder wrote into the WAV header, which
 * may hold a time of day without a date. A dated clock is converted as local time; a dateless one
 * is tried on three neighbouring local days, and the best fit wins, by overlap with a session or
 * by nearness to a known instant. The two timing readers take the header from a file or from bytes
 * in memory, then use the modification time less the length as that instant. Local conversions
 * depend on the machine's time zone.
 */
#include "core/features/video_sync/data/recording_chunk_clock.h"

#include <array>
#include <ctime>
#include <system_error>

#include "core/features/session_video/domain/capture_window_rules.h"

namespace quorvane::video_sync {

namespace {

constexpr std::int64_t kClockMicrosPerDay = 86'400'000'000;

// A local calendar time (day and month may run over; mktime rolls them) as a UTC instant.
std::optional<DateTime> clockLocalToUtc(int year, int month, int day, std::int64_t timeOfDayUs) {
  // For a time of day of 3,723,500,000 µs the whole seconds are 3723, which gives 01:02:03; the
  // remaining 500,000 µs are added back after mktime, which knows whole seconds only.
  std::tm fields{};
  const std::int64_t seconds = timeOfDayUs / 1'000'000;
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = static_cast<int>(seconds / 3600);
  fields.tm_min = static_cast<int>(seconds / 60 % 60);
  fields.tm_sec = static_cast<int>(seconds % 60);
  // A negative value makes mktime decide whether daylight saving time applies on that date; 0
  // would shift summer times by the saving.
  fields.tm_isdst = -1;
  const std::time_t epoch = std::mktime(&fields);
  // -1 is also the true result for the second before 1970 began in UTC, so it counts as a failure
  // only when the year is not 1969 (tm_year 69).
  if (epoch == static_cast<std::time_t>(-1) && fields.tm_year != 69) return std::nullopt;
  return DateTime::fromEpochMicroseconds(static_cast<std::int64_t>(epoch) * 1'000'000 + timeOfDayUs % 1'000'000, true);
}

struct ClockLocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

ClockLocalDate clockLocalDateOf(const DateTime& instant) {
  // Rounds down to whole seconds, where plain division would round toward zero: -1 µs gives second
  // -1, not 0, and so stays on the earlier side of a day boundary.
  const std::time_t seconds = static_cast<std::time_t>(instant.microsecondsSinceEpoch() / 1'000'000 -
                                                       (instant.microsecondsSinceEpoch() % 1'000'000 < 0 ? 1 : 0));
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

bool clockTimeOfDayValid(const WavRecordingClock& clock) {
  return clock.timeOfDayUs >= 0 && clock.timeOfDayUs < kClockMicrosPerDay;
}

// Reads year, month and day without testing that they are set, so callers check hasDate() first. A
// day past its month's end, such as 31 April, passes the range test and mktime rolls it to 1 May.
std::optional<DateTime> clockOnOwnDate(const WavRecordingClock& clock) {
  if (*clock.month < 1 || *clock.month > 12 || *clock.day < 1 || *clock.day > 31) return std::nullopt;
  return clockLocalToUtc(*clock.year, *clock.month, *clock.day, clock.timeOfDayUs);
}

// The clock on the local day of `around`, the day before and the day after, in that order.
std::array<std::optional<DateTime>, 3> clockCandidatesAround(const WavRecordingClock& clock, const DateTime& around) {
  const ClockLocalDate date = clockLocalDateOf(around);
  std::array<std::optional<DateTime>, 3> out;
  // The order settles ties, since both callers replace a candidate only with a strictly better
  // one. A shifted day of 0 or 32 is fine: 1 March less one day becomes the last day of February.
  const int shifts[] = {0, -1, 1};
  for (int i = 0; i < 3; ++i) out[i] = clockLocalToUtc(date.year, date.month, date.day + shifts[i], clock.timeOfDayUs);
  return out;
}

// The result is set on every path, and both timing readers dereference it on that ground. Part
// milliseconds are dropped.
std::optional<std::int64_t> wavTimingDurationMs(const WavFileInfo& info) { return info.durationUs() / 1000; }

}  // namespace

std::optional<DateTime> recordingStartUtc(const WavRecordingClock& clock, std::int64_t durationUs,
                                          const DateTime& sessionStart, const DateTime& sessionEnd) {
  if (!clockTimeOfDayValid(clock)) return std::nullopt;
  // A dated clock is returned as it stands, even when the recording lies wholly outside the
  // session.
  if (clock.hasDate()) return clockOnOwnDate(clock);
  const std::int64_t start = sessionStart.microsecondsSinceEpoch();
  const std::int64_t end = sessionEnd.microsecondsSinceEpoch();
  std::optional<DateTime> best;
  std::int64_t bestOverlap = 0;
  for (const auto& candidate : clockCandidatesAround(clock, sessionStart)) {
    if (!candidate) continue;
    const std::int64_t from = candidate->microsecondsSinceEpoch();
    // Negative when the two don't meet, and then its size is the gap. For a session from 23:50 to
    // 00:40 and a 20 minute recording at 00:10, the session's first day gives a negative value and
    // the day after gives 20 minutes, so the latter wins.
    const std::int64_t overlap = std::min(from + durationUs, end) - std::max(from, start);
    if (!best || overlap > bestOverlap) {
      best = candidate;
      bestOverlap = overlap;
    }
  }
  // A recording that just touches the session's edge has overlap 0 and counts as none.
  if (!best || bestOverlap <= 0) return std::nullopt;
  return best;
}

std::optional<DateTime> recordingClockStartNear(const WavRecordingClock& clock, const std::optional<DateTime>& near) {
  if (!clockTimeOfDayValid(clock)) return std::nullopt;
  if (clock.hasDate()) return clockOnOwnDate(clock);
  if (!near) return std::nullopt;
  std::optional<DateTime> best;
  std::int64_t bestApart = 0;
  for (const auto& candidate : clockCandidatesAround(clock, *near)) {
    if (!candidate) continue;
    // With `near` at 00:05 and a clock of 23:58, the same day is 23 h 53 min away and the day
    // before 7 min, so the day before is chosen.
    const std::int64_t apart = std::llabs(candidate->microsecondsSinceEpoch() - near->microsecondsSinceEpoch());
    if (!best || apart < bestApart) {
      best = candidate;
      bestApart = apart;
    }
  }
  return best;
}

RecordingFileTiming readRecordingFileTiming(const std::filesystem::path& path) {
  if (!session_video::looksLikeWavPath(path.string())) return {};
  const auto info = readWavFileInfo(path);
  if (!info) return {};
  const auto durationMs = wavTimingDurationMs(*info);
  if (!info->clock) return {durationMs, std::nullopt};
  std::optional<DateTime> near;
  std::error_code error;
  // The error_code form doesn't throw. On failure `near` stays empty, so a dateless clock gets no
  // start, but the length is still returned.
  const auto modified = std::filesystem::last_write_time(path, error);
  if (!error) {
    const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // The file is last written when recording ends, so the length is taken off to estimate the
    // start.
    near = DateTime::fromEpochMicroseconds(micros - *durationMs * 1000, true);
  }
  return {durationMs, recordingClockStartNear(*info->clock, near)};
}

RecordingFileTiming recordingTimingFromWavHead(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                                               const std::optional<DateTime>& modifiedAt) {
  const auto info = parseWavHead(head, fileSize);
  if (!info) return {};
  const auto durationMs = wavTimingDurationMs(*info);
  if (!info->clock) return {durationMs, std::nullopt};
  std::optional<DateTime> near;
  // Without a modification time, a dated clock can still be placed; a dateless one can't.
  if (modifiedAt) near = modifiedAt->plusMilliseconds(-*durationMs);
  return {durationMs, recordingClockStartNear(*info->clock, near)};
}

}  // namespace quorvane::video_sync
