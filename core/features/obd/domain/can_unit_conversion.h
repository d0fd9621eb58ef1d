#pragma once

#include <optional>
#include <string_view>

namespace quorvane {

// How a source value reaches a canonical channel unit. `percentOfFullScale` needs a full-scale value
// that only the user can give, so it converts nothing by itself.
enum class CanUnitConversion {
  none,
  mphToKph,
  metersPerSecondToKph,
  fahrenheitToCelsius,
  kelvinToCelsius,
  fractionToPercent,
  barToKpa,
  millibarToKpa,
  psiToKpa,
  megapascalToKpa,
  percentOfFullScale,
};

// Stable text identifier ("mph_to_kph", …).
std::string_view canUnitConversionId(CanUnitConversion conversion);
std::optional<CanUnitConversion> canUnitConversionFromId(std::string_view id);
bool needsFullScale(CanUnitConversion conversion);
// The source value in the canonical unit; the identity for `none` and `percentOfFullScale`.
double applyCanUnitConversion(CanUnitConversion conversion, double value);

}  // namespace quorvane
