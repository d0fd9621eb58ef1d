/*
 * Measures how far a camera's clock was off, and puts the error into units for display. measure()
 * finds the group's first chapter and a known offset for it, and ofClip() compares the recorded
 * capture time with the start that this offset implies. The signed difference is then classified
 * as a time zone or a plain clock error. Amounts are in milliseconds, and a clip that gives no
 * basis for a comparison yields no value rather than zero.
 */
#include "core/features/session_video/domain/session_video_clock_error.h"

#include <algorithm>
#include <limits>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/platform/numeric/rounding.h"
#include "core/platform/time/time_units.h"

namespace quorvane::session_video {

namespace clock_error_magnitude {

constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kQuarterHourMs = 15 * kMinuteMs;
constexpr std::int64_t kSecondsBelowMs = 10 * kMinuteMs;
constexpr std::int64_t kDaysFromMs = 2 * kDayMs;

// Whole units of a non-negative amount, a half unit rounding up.
std::int64_t roundedUnits(std::int64_t amountMs, std::int64_t unitMs) {
  // Doubling the remainder avoids fractions: 90,000 ms in minutes is 1 with 30,000 left, and
  // 60,000 reaches the unit, so the result is 2.
  return amountMs / unitMs + (amountMs % unitMs * 2 >= unitMs ? 1 : 0);
}

// Hours are not carried into days, so an amount just under two days can come out as 48 hours and 0
// minutes.
SessionVideoClockErrorMagnitude hoursAndMinutes(std::int64_t minutes) {
  return {.hours = minutes / 60, .minutes = minutes % 60};
}

}  // namespace clock_error_magnitude

SessionVideoClockErrorMagnitude magnitudeOf(const SessionVideoClockError& error) {
  using namespace clock_error_magnitude;
  // The magnitude of the most negative offset does not fit; it is far beyond any clock anyway.
  const std::int64_t amount = error.offsetMs == std::numeric_limits<std::int64_t>::min()
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : (error.offsetMs < 0 ? -error.offsetMs : error.offsetMs);
  if (error.kind == SessionVideoClockErrorKind::timeZone) {
    // Rounds to the nearest quarter hour, so clock drift does not show: 59 minutes becomes 4
    // quarters, which is 1 hour and 0 minutes.
    return hoursAndMinutes(roundedUnits(amount, kQuarterHourMs) * 15);
  }
  // The limit is tested before rounding to ten seconds: 94,000 ms gives 1 minute 30 seconds, while
  // 599,000 ms rounds up to 10 minutes 0 seconds.
  if (amount < kSecondsBelowMs) {
    const auto seconds = roundedUnits(amount, 10 * kSecondMs) * 10;
    return {.minutes = seconds / 60, .seconds = seconds % 60};
  }
  if (amount >= kDaysFromMs) return {.days = roundedUnits(amount, kDayMs)};
  return hoursAndMinutes(roundedUnits(amount, kMinuteMs));
}

}  // namespace quorvane::session_video

namespace quorvane::session_video {

namespace clock_error_measure {

// Serves both as the size above which an error is worth a warning and as the tolerance within
// which isKeptBy() treats two errors as the same.
constexpr std::int64_t kWarningLimitMs = 30'000;
constexpr std::int64_t kQuarterHourErrorMs = 900'000;
// 26 hours; a larger error is never classified as a time zone.
constexpr std::int64_t kZoneReachMs = 93'600'000;
constexpr std::int64_t kZoneToleranceMs = 120'000;

std::int64_t magnitudeMs(std::int64_t ms) {
  // Negating the smallest 64-bit value would overflow, so it maps to the largest one.
  return ms == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : (ms < 0 ? -ms : ms);
}

struct KnownOffset {
  std::int64_t offsetMs;
  std::string source;
};

std::optional<KnownOffset> knownOffset(const std::vector<SessionVideoSegment>& groupSegments,
                                       const SessionVideoSegment& firstChapter, const SessionVideoAlignment& alignment) {
  const auto provenance = resolveSessionVideoGroupSyncProvenance(groupSegments);
  // A current source that is neither measured nor set by hand ends in no offset, even if a
  // measured one could be restored; the restorable offset counts only when there is no current
  // source.
  if (provenance.syncSource && SessionVideoSyncSources::isSoundMatchReference(*provenance.syncSource)) {
    return KnownOffset{alignment.clipOffsetMs(firstChapter), *provenance.syncSource};
  }
  if (!provenance.syncSource && provenance.restorableOffsetMs && provenance.restorableSource &&
      SessionVideoSyncSources::isMeasured(*provenance.restorableSource)) {
    return KnownOffset{*provenance.restorableOffsetMs, *provenance.restorableSource};
  }
  return std::nullopt;
}

}  // namespace clock_error_measure

SessionVideoClockErrorKind SessionVideoClockError::classify(std::int64_t errorMs) {
  using namespace clock_error_measure;
  const auto magnitude = magnitudeMs(errorMs);
  if (magnitude > kZoneReachMs) return SessionVideoClockErrorKind::clock;
  const auto quarters = static_cast<std::int64_t>(roundedQuotient(magnitude, kQuarterHourErrorMs));
  // Negative when the quotient was rounded up, hence the test on both sides: 5,300,000 ms rounds
  // to 6 quarters, the distance is -100,000, and the error counts as a time zone.
  const auto distance = magnitude - quarters * kQuarterHourErrorMs;
  const bool nearQuarter = distance <= kZoneToleranceMs && distance >= -kZoneToleranceMs;
  // At least two quarters are required, so an error of exactly 15 minutes stays a clock error.
  return quarters >= 2 && nearQuarter ? SessionVideoClockErrorKind::timeZone : SessionVideoClockErrorKind::clock;
}

std::optional<SessionVideoSegment> SessionVideoClockError::firstChapterOf(const std::vector<SessionVideoSegment>& segments,
                                                                          std::string_view groupId) {
  const SessionVideoSegment* first = nullptr;
  for (const auto& segment : segments) {
    if (segment.groupId != groupId) continue;
    // Goes by session time, then chapter index, so the list need not be sorted. On a full tie the
    // segment listed first stays.
    if (!first || segment.sessionStartMs < first->sessionStartMs ||
        (segment.sessionStartMs == first->sessionStartMs && segment.chapterIndex < first->chapterIndex)) {
      first = &segment;
    }
  }
  if (!first) return std::nullopt;
  return *first;
}

std::optional<SessionVideoClockError> SessionVideoClockError::ofClip(const SessionVideoSegment& segment,
                                                                     std::int64_t offsetMs,
                                                                     const SessionRecordingSummary& session,
                                                                     const std::string& source) {
  using namespace clock_error_measure;
  // Imported sessions, phone clips and offsets that are neither measured nor set by hand give no
  // error.
  if (session.importSource || !SessionVideoSyncSources::isSoundMatchReference(source) ||
      session_video::CameraSourceIds::isPhone(segment.sourceId)) {
    return std::nullopt;
  }
  if (segment.sourceFileName && PhoneCameraClipName::tryParse(*segment.sourceFileName)) return std::nullopt;
  if (!segment.captureStartedAt) return std::nullopt;
  // A positive offset puts the clip's start before the session's. With a session start of 12:00:00
  // and an offset of 5,000 ms, the clip is expected at 11:59:55; a recorded 12:00:55 gives an
  // error of 60,000 ms, a camera clock running ahead.
  const auto expectedStart = session.startedAtUtc().plusMilliseconds(-offsetMs);
  const auto errorMs = segment.captureStartedAt->toUtc().microsecondsSince(expectedStart) / 1000;
  return SessionVideoClockError{errorMs, classify(errorMs), source};
}

std::optional<SessionVideoClockError> SessionVideoClockError::measure(const SessionVideoAlignment& alignment,
                                                                      const std::string& groupId,
                                                                      const std::vector<SessionVideoSegment>& segments,
                                                                      const SessionRecordingSummary& session) {
  using namespace clock_error_measure;
  const auto first = firstChapterOf(segments, groupId);
  if (!first) return std::nullopt;
  // The source of the offset is resolved over all chapters of the group, though the error is
  // measured on the first one alone.
  std::vector<SessionVideoSegment> group;
  for (const auto& segment : segments) {
    if (segment.groupId == groupId) group.push_back(segment);
  }
  const auto offset = knownOffset(group, *first, alignment);
  if (!offset) return std::nullopt;
  return ofClip(*first, offset->offsetMs, session, offset->source);
}

bool SessionVideoClockError::warrantsWarning() const {
  // The limit itself does not warn: 30,000 ms is false, 30,001 ms is true, in either direction.
  return clock_error_measure::magnitudeMs(offsetMs) > clock_error_measure::kWarningLimitMs;
}

bool SessionVideoClockError::isKeptBy(const SessionRecordingSummary& session) const {
  using namespace clock_error_measure;
  // Gathers the errors of the window itself and of its other cameras; one close value from any of
  // them is enough. With none recorded the answer is false.
  std::vector<std::int64_t> recorded;
  const auto& window = session.videoCaptureWindow;
  if (window.cameraClockErrorMs) recorded.push_back(*window.cameraClockErrorMs);
  for (const auto& other : window.otherCameras) {
    if (other.window.cameraClockErrorMs) recorded.push_back(*other.window.cameraClockErrorMs);
  }
  return std::ranges::any_of(recorded, [&](std::int64_t ms) {
    // Widened to 128 bits because the difference of two 64-bit values can overflow 64 bits.
    const auto difference = static_cast<__int128>(ms) - offsetMs;
    return difference <= kWarningLimitMs && difference >= -kWarningLimitMs;
  });
}

// Prints offsetMs under the label errorMs: in this type it holds the signed clock error, not the
// clip's offset against the session.
std::string toString(const SessionVideoClockError& error) {
  return "SessionVideoClockError(errorMs: " + std::to_string(error.offsetMs) +
         ", kind: " + (error.kind == SessionVideoClockErrorKind::clock ? "clock" : "timeZone") +
         ", source: " + error.source + ")";
}

}  // namespace quorvane::session_video
