/*
 * Rounds readings to whole numbers and yields none for whatever the target type cannot hold,
 * testing the range in double because casting an out-of-range double is undefined.
 */
#include "core/features/session_import/domain/import_units.h"

#include <cmath>
#include <limits>

namespace quorvane::session_import {

std::optional<int> roundedToInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

std::optional<std::int64_t> roundedToInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds are lopsided because -2^63 itself fits while 2^63 does not.
  if (rounded < -kLimit || rounded >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

}  // namespace quorvane::session_import
