#pragma once

// Rounding of doubles to integers, halves away from zero, the rule used wherever the system rounds
// an interpolated, averaged, scaled or loosely stored number.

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

}  // namespace quorvane
