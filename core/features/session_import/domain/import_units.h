#pragma once

#include <cstdint>
#include <optional>

namespace quorvane::session_import {

// The unit conversions every importer applies alike.
inline constexpr double kKphPerMph = 1.609344;
inline constexpr double kKphPerMetrePerSecond = 3.6;
inline constexpr double kKphPerKnot = 1.852;
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kMetresPerSecondSquaredPerG = 9.80665;
// Files without usable times are read as 10 Hz.
inline constexpr std::int64_t kDefaultSampleIntervalMs = 100;

// The unit a format assumes for a speed column that names none.
enum class AssumedSpeedUnit { mph, kph, metresPerSecond };

constexpr double speedToKph(AssumedSpeedUnit unit, double value) {
  switch (unit) {
    case AssumedSpeedUnit::mph:
      return value * kKphPerMph;
    case AssumedSpeedUnit::metresPerSecond:
      return value * kKphPerMetrePerSecond;
    case AssumedSpeedUnit::kph:
      break;
  }
  return value;
}

// A reading rounded to the nearest whole number (halves away from zero); none when it is not finite or the
// result does not fit, so a corrupt 1e300 becomes an absent value rather than undefined behaviour.
std::optional<int> roundedToInt(double value);
std::optional<std::int64_t> roundedToInt64(double value);

}  // namespace quorvane::session_import
