#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The display units a user can choose; values are kept canonically in km/h, kPa and °C. The order of
// the values is part of their meaning (stored settings refer to them by name, branches by value).
// `kph` and `kmh` both show km/h values and differ only in their label.
enum class SpeedUnit { mph, kph, kmh };
enum class TemperatureUnit { celsius, fahrenheit };
enum class PressureUnit { kpa, bar, psi };

// The value's name ("kmh", "fahrenheit", "psi").
std::string_view nameOf(SpeedUnit unit);
std::string_view nameOf(TemperatureUnit unit);
std::string_view nameOf(PressureUnit unit);

// The text form: the enumeration's name, a point and the value's name ("SpeedUnit.kmh").
std::string toString(SpeedUnit unit);
std::string toString(TemperatureUnit unit);
std::string toString(PressureUnit unit);

// "mph", "kph" or "km/h".
std::string_view speedUnitLabel(SpeedUnit unit);

// Stored settings keep the speed unit as "kph" (metric) or anything else (imperial), with a separate
// flag for the "km/h" label: only the exact text "kph" is metric. `text` is none when the stored value
// is missing or not text.
SpeedUnit speedUnitFromStorageValue(std::optional<std::string_view> text, bool usesKmh);
// The unit whose name equals the text exactly (case-sensitive); none for anything else.
std::optional<TemperatureUnit> temperatureUnitFromStorageValue(std::optional<std::string_view> text);
std::optional<PressureUnit> pressureUnitFromStorageValue(std::optional<std::string_view> text);

// Converts a speed in km/h into the chosen unit.
double fromKph(SpeedUnit unit, double kph);
// Converts a pressure in kPa into the chosen unit.
double fromKpa(PressureUnit unit, double kpa);
// Converts a temperature in °C into the chosen unit.
double fromCelsius(TemperatureUnit unit, double celsius);

// A speed in km/h shown in the unit as a whole number (halves away from zero); "--" without a
// value, or for a value that is not a finite number.
std::string formatSpeed(SpeedUnit unit, std::optional<double> kph);
// formatSpeed's text, a blank and the unit's label ("62 mph"); just "--" without a value.
std::string formatSpeedWithUnit(SpeedUnit unit, std::optional<double> kph);

}  // namespace quorvane
