#include "core/features/settings/domain/display_units.h"

namespace quorvane {

double fromKph(SpeedUnit unit, double kph) {
  return unit == SpeedUnit::mph ? kph * 0.621371 : kph;
}

double fromKpa(PressureUnit unit, double kpa) {
  switch (unit) {
    case PressureUnit::bar:
      return kpa * 0.01;
    case PressureUnit::psi:
      return kpa / 6.894757293168361;
    case PressureUnit::kpa:
      break;
  }
  return kpa;
}

double fromCelsius(TemperatureUnit unit, double celsius) {
  return unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
}

}  // namespace quorvane
