/*
 * Converts canonical km/h, kPa and °C values into the user's units, and maps units to and from
 * their stored names. The name tables are indexed by the enumeration's value; temperature and
 * pressure use them in both directions, while reading a speed unit follows its own rule. Speed
 * text is built in order: conversion, rounding, then the label.
 */
#include "core/features/settings/domain/display_units.h"

#include <array>

#include "core/features/settings/domain/enum_by_name.h"
#include "core/platform/numeric/rounding.h"

namespace quorvane {

namespace {

// The order must stay mph, kph, kmh here and in the labels below. The two tables differ in the
// last entry alone, "kmh" against "km/h".
constexpr std::array<std::string_view, 3> kSpeedUnitNames = {"mph", "kph", "kmh"};
constexpr std::array<std::string_view, 3> kSpeedUnitLabels = {"mph", "kph", "km/h"};
constexpr std::array<std::string_view, 2> kTemperatureUnitNames = {"celsius", "fahrenheit"};
constexpr std::array<std::string_view, 3> kPressureUnitNames = {"kpa", "bar", "psi"};

constexpr std::string_view kNoSpeed = "--";

std::string qualifiedUnitName(std::string_view enumeration, std::string_view name) {
  std::string text(enumeration);
  text += '.';
  text += name;
  return text;
}

}  // namespace

std::string_view nameOf(SpeedUnit unit) { return kSpeedUnitNames[static_cast<std::size_t>(unit)]; }
std::string_view nameOf(TemperatureUnit unit) { return kTemperatureUnitNames[static_cast<std::size_t>(unit)]; }
std::string_view nameOf(PressureUnit unit) { return kPressureUnitNames[static_cast<std::size_t>(unit)]; }

std::string toString(SpeedUnit unit) { return qualifiedUnitName("SpeedUnit", nameOf(unit)); }
std::string toString(TemperatureUnit unit) { return qualifiedUnitName("TemperatureUnit", nameOf(unit)); }
std::string toString(PressureUnit unit) { return qualifiedUnitName("PressureUnit", nameOf(unit)); }

std::string_view speedUnitLabel(SpeedUnit unit) { return kSpeedUnitLabels[static_cast<std::size_t>(unit)]; }

SpeedUnit speedUnitFromStorageValue(std::optional<std::string_view> text, bool usesKmh) {
  // A missing text compares unequal to "kph", so it gives mph whatever usesKmh says; the text
  // "kmh" does too.
  if (text != "kph") return SpeedUnit::mph;
  return usesKmh ? SpeedUnit::kmh : SpeedUnit::kph;
}

std::optional<TemperatureUnit> temperatureUnitFromStorageValue(std::optional<std::string_view> text) {
  return settings::enumByExactName<TemperatureUnit>(kTemperatureUnitNames, text);
}

std::optional<PressureUnit> pressureUnitFromStorageValue(std::optional<std::string_view> text) {
  return settings::enumByExactName<PressureUnit>(kPressureUnitNames, text);
}

double fromKph(SpeedUnit unit, double kph) {
  return unit == SpeedUnit::mph ? kph * 0.621371 : kph;
}

double fromKpa(PressureUnit unit, double kpa) {
  switch (unit) {
    case PressureUnit::bar:
      // One bar is 100 kPa, so 250 kPa gives 2.5.
      return kpa * 0.01;
    case PressureUnit::psi:
      return kpa / 6.894757293168361;
    case PressureUnit::kpa:
      break;
  }
  return kpa;
}

double fromCelsius(TemperatureUnit unit, double celsius) {
  // Multiplying first keeps the arithmetic in floating point; 9 / 5 by itself would be an integer
  // division giving 1. 20 °C gives 68.
  return unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
}

std::string formatSpeed(SpeedUnit unit, std::optional<double> kph) {
  if (!kph) return std::string(kNoSpeed);
  // Rounding comes after the conversion: 100 km/h becomes 62.1371 mph, then 62.
  const auto rounded = roundHalfAwayFromZero(fromKph(unit, *kph));
  if (!rounded) return std::string(kNoSpeed);
  return std::to_string(*rounded);
}

std::string formatSpeedWithUnit(SpeedUnit unit, std::optional<double> kph) {
  std::string text = formatSpeed(unit, kph);
  // Comparing the text covers both a missing value and a failed rounding, so "--" never gets a
  // unit.
  if (text == kNoSpeed) return text;
  text += ' ';
  text += speedUnitLabel(unit);
  return text;
}

}  // namespace quorvane
