#include "core/features/session_video/domain/session_video_clock_error.h"

#include <limits>

namespace quorvane::session_video {

namespace clock_error_magnitude {

constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kQuarterHourMs = 15 * kMinuteMs;
constexpr std::int64_t kSecondsBelowMs = 10 * kMinuteMs;
constexpr std::int64_t kDaysFromMs = 2 * kDayMs;

// Whole units of a non-negative amount, a half unit rounding up.
std::int64_t roundedUnits(std::int64_t amountMs, std::int64_t unitMs) {
  return amountMs / unitMs + (amountMs % unitMs * 2 >= unitMs ? 1 : 0);
}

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
    return hoursAndMinutes(roundedUnits(amount, kQuarterHourMs) * 15);
  }
  if (amount < kSecondsBelowMs) {
    const auto seconds = roundedUnits(amount, 10 * kSecondMs) * 10;
    return {.minutes = seconds / 60, .seconds = seconds % 60};
  }
  if (amount >= kDaysFromMs) return {.days = roundedUnits(amount, kDayMs)};
  return hoursAndMinutes(roundedUnits(amount, kMinuteMs));
}

}  // namespace quorvane::session_video
