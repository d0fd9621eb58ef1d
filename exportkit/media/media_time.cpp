/*
 * Does the arithmetic, ordering and rounding of rational times, and derives frame counts and frame
 * lengths from them. Sums and differences bring both operands to one timescale through
 * commonTimescale and converted, while comparisons cross-compare the two fractions without
 * converting either. isNumeric is checked before a timescale is used as a divisor, so an invalid
 * or indefinite time yields NaN, 0, "?" or an invalid time.
 */
#include "exportkit/media/media_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace quorvane::exportkit {
namespace {

// Widened to 64 bits because the multiple of two 32-bit scales may not fit 32: 600 and 1000 give
// 3000, but 90000 and 90001 give 8,100,090,000, so microseconds are used and each operand is then
// rounded on its own.
std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
  if (a == b) return a;
  const std::int64_t lcm = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
  return lcm <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(lcm) : 1'000'000;
}

std::int64_t roundedIn(const MediaTime& time, std::int64_t unitsPerSecond) {
  if (!time.isNumeric()) return 0;
  return av_rescale_rnd(time.value, unitsPerSecond, time.timescale, AV_ROUND_NEAR_INF);
}

}  // namespace

double MediaTime::seconds() const {
  if (!isNumeric()) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::converted(std::int32_t newTimescale) const {
  if (!isNumeric() || newTimescale <= 0) return *this;
  return {av_rescale_rnd(value, newTimescale, timescale, AV_ROUND_NEAR_INF), newTimescale};
}

std::int64_t MediaTime::roundedMs() const { return roundedIn(*this, 1000); }
std::int64_t MediaTime::roundedUs() const { return roundedIn(*this, 1'000'000); }

// Differs from roundedMs in the fraction: 1999 µs gives 1 here and 2 there, and -1999 µs gives -1
// here and -2 there.
std::int64_t MediaTime::truncatedMs() const {
  if (!isNumeric()) return 0;
  return av_rescale_rnd(value, 1000, timescale, AV_ROUND_ZERO);
}

MediaTime operator+(MediaTime a, MediaTime b) {
  if (!a.isNumeric() || !b.isNumeric()) return MediaTime::invalid();
  const std::int32_t scale = commonTimescale(a.timescale, b.timescale);
  return {a.converted(scale).value + b.converted(scale).value, scale};
}

MediaTime operator-(MediaTime a, MediaTime b) {
  if (!a.isNumeric() || !b.isNumeric()) return MediaTime::invalid();
  const std::int32_t scale = commonTimescale(a.timescale, b.timescale);
  return {a.converted(scale).value - b.converted(scale).value, scale};
}

bool operator<(const MediaTime& a, const MediaTime& b) {
  // This test comes first so that two non-numeric times are not less than each other in either
  // direction.
  if (!a.isNumeric()) return false;
  if (!b.isNumeric()) return true;
  return av_compare_ts(a.value, AVRational{1, a.timescale}, b.value, AVRational{1, b.timescale}) < 0;
}

bool operator==(const MediaTime& a, const MediaTime& b) {
  if (!a.isNumeric() || !b.isNumeric()) {
    // The value plays no part here: two invalid times are equal, while an invalid and an
    // indefinite one differ by their flag.
    return a.isNumeric() == b.isNumeric() && a.indefinite == b.indefinite && (a.timescale > 0) == (b.timescale > 0);
  }
  return av_compare_ts(a.value, AVRational{1, a.timescale}, b.value, AVRational{1, b.timescale}) == 0;
}

// On a tie both helpers return the first argument. As non-numeric times sort last, minTime prefers
// the numeric one and maxTime the other.
MediaTime minTime(MediaTime a, MediaTime b) { return b < a ? b : a; }
MediaTime maxTime(MediaTime a, MediaTime b) { return a < b ? b : a; }

std::string millisecondsText(MediaTime time) {
  if (!time.isNumeric()) return "?";
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", time.seconds() * 1000.0);
  return text;
}

}  // namespace quorvane::exportkit

namespace quorvane::exportkit {

std::int64_t estimatedFrameCount(MediaTime duration, MediaTime frameDuration) {
  const double d = duration.seconds();
  const double f = frameDuration.seconds();
  if (!std::isfinite(d) || !std::isfinite(f) || f <= 0) return 1;
  // Exact when both are rational, so a whole number of frames does not gain one from rounding.
  if (duration.value >= 0 && frameDuration.value > 0) {
    // Cross-multiplied to stay in integers: 1/1 s over 1000/30000 s is 30000 / 1000, and adding
    // denominator - 1 before dividing gives 30, not 31.
    const std::int64_t numerator = duration.value * static_cast<std::int64_t>(frameDuration.timescale);
    const std::int64_t denominator = frameDuration.value * static_cast<std::int64_t>(duration.timescale);
    if (denominator > 0 && numerator / static_cast<std::int64_t>(frameDuration.timescale) == duration.value) {
      const std::int64_t count = (numerator + denominator - 1) / denominator;
      return count < 1 ? 1 : count;
    }
  }
  const double count = std::ceil(d / f);
  return count < 1 ? 1 : static_cast<std::int64_t>(count);
}

MediaTime videoFrameDuration(float nominalFrameRate) {
  if (!std::isfinite(nominalFrameRate) || nominalFrameRate <= 0) return MediaTime{1, 30};
  const auto scale = static_cast<std::int32_t>(std::llround(static_cast<double>(nominalFrameRate) * 1000.0));
  // A tiny positive rate such as 0.0004 rounds to a scale of 0, which would make the time invalid.
  if (scale <= 0) return MediaTime{1, 30};
  return MediaTime{1000, scale};
}

}  // namespace quorvane::exportkit
