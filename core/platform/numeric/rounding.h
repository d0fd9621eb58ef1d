#pragma once

// Rounding to whole numbers, halves away from zero: the rule used wherever the system rounds an
// interpolated, averaged, scaled or loosely stored number, or a count to a coarser unit.

#include <cmath>
#include <cstdint>
#include <optional>

namespace quorvane {

// The nearest integer, halves away from zero (2.5 → 3, −2.5 → −3); none for NaN, an infinity or a
// value outside the 64-bit integer range.
inline std::optional<std::int64_t> roundHalfAwayFromZero(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

// `value` / `divisor` to the nearest whole number, halves up, in integers only: the rounding of a count
// to a coarser unit (31,455 ms → 3,146 hundredths), exact where a detour through a double is not (1.005
// is stored as 1.00499…). Callers round a magnitude, which makes halves go away from zero.
constexpr std::uint64_t roundedQuotient(std::uint64_t value, std::uint64_t divisor) {
  const std::uint64_t remainder = value % divisor;
  return value / divisor + (remainder >= divisor - remainder ? 1 : 0);
}

}  // namespace quorvane
