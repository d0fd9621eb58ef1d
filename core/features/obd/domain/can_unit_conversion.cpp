/*
 * Names each unit conversion with a text identifier, finds it again from that text, and applies it
 * to a number. The identifiers sit in a table indexed by the enum value, and both lookups rely on
 * that order.
 */
#include "core/features/obd/domain/can_unit_conversion.h"

#include <array>

namespace quorvane {
namespace {

// Entries must follow the declaration order of CanUnitConversion; a swapped pair would silently
// give conversions each other's names.
constexpr std::array<std::string_view, 11> kIds = {
    "none",         "mph_to_kph", "ms_to_kph",   "f_to_c",     "k_to_c", "fraction_to_percent",
    "bar_to_kpa",   "mbar_to_kpa", "psi_to_kpa", "mpa_to_kpa", "percent_of_full_scale",
};

}  // namespace

std::string_view canUnitConversionId(CanUnitConversion conversion) {
  return kIds[static_cast<size_t>(conversion)];
}

std::optional<CanUnitConversion> canUnitConversionFromId(std::string_view id) {
  for (size_t i = 0; i < kIds.size(); ++i) {
    // The match is exact and case-sensitive, so unknown text gives no value rather than `none`.
    if (kIds[i] == id) return static_cast<CanUnitConversion>(i);
  }
  return std::nullopt;
}

bool needsFullScale(CanUnitConversion conversion) {
  return conversion == CanUnitConversion::percentOfFullScale;
}

double applyCanUnitConversion(CanUnitConversion conversion, double value) {
  switch (conversion) {
    case CanUnitConversion::mphToKph:
      return value * 1.609344;
    case CanUnitConversion::metersPerSecondToKph:
      return value * 3.6;
    case CanUnitConversion::fahrenheitToCelsius:
      // The offset comes off before scaling: 212 °F gives 180 * 5 / 9 = 100 °C.
      return (value - 32) * 5 / 9;
    case CanUnitConversion::kelvinToCelsius:
      return value - 273.15;
    case CanUnitConversion::fractionToPercent:
      return value * 100;
    case CanUnitConversion::barToKpa:
      return value * 100;
    case CanUnitConversion::millibarToKpa:
      return value * 0.1;
    case CanUnitConversion::psiToKpa:
      return value * 6.894757293168361;
    case CanUnitConversion::megapascalToKpa:
      return value * 1000;
    case CanUnitConversion::none:
    // Listed by name instead of under a default label, so a compiler can warn when a new
    // enumerator is not handled.
    case CanUnitConversion::percentOfFullScale:
      break;
  }
  return value;
}

}  // namespace quorvane
