/*
 * Decides whether the creation time in a clip's header is an instant or a local clock reading, and
 * turns it into UTC where the clip's GPS time allows. The firmware text gives a family and the
 * family a clock kind; only for the two camera-clock kinds is a first chapter's GPS fix read. The
 * difference between header and fix, rounded to a quarter hour, is then taken off the header time.
 * The sync seed at the end stands apart and reads the session's capture window alone.
 */
#include "core/features/session_video/domain/gopro_header_clock.h"

#include <regex>

#include "core/features/session_video/domain/camera_clip_chapter.h"
#include "core/platform/numeric/rounding.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {


std::string_view nameOf(GoProHeaderClock clock) {
  switch (clock) {
    case GoProHeaderClock::utc: return "GoProHeaderClock.utc";
    case GoProHeaderClock::cameraClock: return "GoProHeaderClock.cameraClock";
    case GoProHeaderClock::likelyCameraClock: return "GoProHeaderClock.likelyCameraClock";
  }
  return "GoProHeaderClock.utc";
}

// Trimming comes first because the pattern is anchored at the start of the text. "HD10.01" gives
// none, since HD takes a single digit before the point.
std::optional<std::string> goProFirmwareFamily(const std::optional<std::string>& firmware) {
  if (!firmware) return std::nullopt;
  static const std::regex kFamily(R"(^(HD[1-9]|H\d{2})\.)");
  const std::string trimmed(trimAsciiWhitespace(*firmware));
  std::smatch match;
  if (!std::regex_search(trimmed, match, kFamily)) return std::nullopt;
  return match[1].str();
}

std::optional<GoProCamera> goProCameraFor(const std::optional<std::string>& firmware) {
  auto family = goProFirmwareFamily(firmware);
  if (!family) return std::nullopt;
  auto clock = GoProHeaderClock::utc;
  if (*family == "HD5" || *family == "HD6" || *family == "HD7" || *family == "HD8" || *family == "H19") {
    clock = GoProHeaderClock::cameraClock;
  } else if (*family == "HD9" || *family == "H20" || *family == "H21") {
    clock = GoProHeaderClock::likelyCameraClock;
  }
  return GoProCamera{clock, std::move(*family)};
}

std::chrono::milliseconds roundToQuarterHour(std::chrono::microseconds duration) {
  constexpr std::int64_t kQuarterHourMs = 900'000;
  const auto wholeMs = duration.count() / 1000;
  // Negating in unsigned arithmetic stays defined even for the smallest 64-bit value. Rounding the
  // magnitude treats both signs alike: 450'000 ms gives +15 min and -450'000 ms gives -15 min.
  const std::uint64_t magnitude = wholeMs < 0 ? 0 - static_cast<std::uint64_t>(wholeMs) : wholeMs;
  const auto quarters = static_cast<std::int64_t>(roundedQuotient(magnitude, kQuarterHourMs));
  return std::chrono::milliseconds((wholeMs < 0 ? -quarters : quarters) * kQuarterHourMs);
}

std::optional<std::chrono::milliseconds> cameraZoneOffset(std::chrono::microseconds difference, std::chrono::microseconds tolerance) {
  const auto quarter = roundToQuarterHour(difference);
  // The range applies to the rounded value. With a 5-minute tolerance 14 h 4 min rounds to 14 h
  // and passes, while 14 h 8 min rounds to 14 h 15 min and is refused.
  if (quarter < -std::chrono::hours(12) || quarter > std::chrono::hours(14)) return std::nullopt;
  const auto distance = difference - std::chrono::microseconds(quarter);
  if (std::chrono::abs(distance) > tolerance) return std::nullopt;
  return quarter;
}

std::optional<std::chrono::milliseconds> goProHeaderOffset(const DateTime& gpsTime, const DateTime& headerCreatedAt) {
  const std::chrono::microseconds difference(headerCreatedAt.toUtc().microsecondsSince(gpsTime.toUtc()));
  return cameraZoneOffset(difference, std::chrono::seconds(300));
}

ResolvedHeaderCreationTime resolveHeaderCreationTime(const std::optional<DateTime>& headerCreatedAt,
                                                     const std::string& fileName,
                                                     const std::optional<std::string>& firmware,
                                                     const GoProGpsFixReader& readFirstGpsFix) {
  const auto camera = goProCameraFor(firmware);
  if (!headerCreatedAt || !camera || camera->headerClock == GoProHeaderClock::utc) {
    return ResolvedHeaderCreationTime{.createdAt = headerCreatedAt};
  }
  std::optional<GoProHeaderClockCheck> check;
  // Later chapters leave `check` empty, which sets them apart from a first chapter whose offset
  // was sought but not found.
  if (cameraClipChapterFor(fileName, fileName, std::nullopt).chapterNumber == 1) {
    std::optional<std::chrono::milliseconds> offset;
    if (auto gps = readFirstGpsFix()) offset = goProHeaderOffset(*gps, *headerCreatedAt);
    if (offset) {
      // Only the zone offset is removed, so a header of 14:02 against a GPS time of 12:00 gives
      // 12:02 and a check of 120 minutes.
      return ResolvedHeaderCreationTime{
          .createdAt = headerCreatedAt->toUtc().plusMilliseconds(-offset->count()),
          .goProCheck = GoProHeaderClockCheck{camera->family, std::chrono::duration_cast<std::chrono::minutes>(*offset).count()}};
    }
    check = GoProHeaderClockCheck{camera->family, std::nullopt};
  }
  // With no offset proved, the certain kind leaves createdAt empty so that a local reading is not
  // mistaken for UTC.
  if (camera->headerClock == GoProHeaderClock::cameraClock) {
    return ResolvedHeaderCreationTime{.cameraClockStartedAt = headerCreatedAt, .goProCheck = check};
  }
  return ResolvedHeaderCreationTime{.createdAt = headerCreatedAt, .goProCheck = check};
}

std::optional<std::int64_t> goProCaptureWindowSeedOffsetMs(const SessionRecordingSummary& session) {
  const auto& acknowledged = session.videoCaptureWindow.startAcknowledgedAt;
  if (!acknowledged) return std::nullopt;
  const auto differenceUs = acknowledged->microsecondsSince(session.startedAt);
  constexpr std::int64_t kSixHoursUs = 6LL * 3'600'000'000LL;
  // Both limits are inclusive. An acknowledgement 2.5 s after the start gives a seed of -2500.
  if (differenceUs > kSixHoursUs || differenceUs < -kSixHoursUs) return std::nullopt;
  return -(differenceUs / 1000);
}

}  // namespace quorvane::session_video
