#pragma once

namespace quorvane {

// The display units a user can choose; values are kept canonically in km/h, kPa and °C.
enum class SpeedUnit { mph, kph, kmh };
enum class TemperatureUnit { celsius, fahrenheit };
enum class PressureUnit { kpa, bar, psi };

// Converts a speed in km/h into the chosen unit.
double fromKph(SpeedUnit unit, double kph);
// Converts a pressure in kPa into the chosen unit.
double fromKpa(PressureUnit unit, double kpa);
// Converts a temperature in °C into the chosen unit.
double fromCelsius(TemperatureUnit unit, double celsius);

}  // namespace quorvane
