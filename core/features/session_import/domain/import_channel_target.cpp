/*
 * Describes each import target in one static table and answers questions about ids, plausible
 * ranges and unit conversion from it. Targets tied to a vehicle channel borrow unit, range and
 * conversion from that channel's catalogue entry; the others use the values in their own row.
 * Range checks expect the target's unit, so a reading from an extra source has to be converted
 * before it is checked or filtered.
 */
#include "core/features/session_import/domain/import_channel_target.h"

#include <algorithm>
#include <cmath>

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

using G = ImportChannelTargetGroup;
using T = ImportChannelTarget;
using V = CanonicalVehicleChannel;

// In a sample-field row this means that any finite value passes; in a vehicle-channel row the
// limits come from the catalogue instead.
constexpr std::optional<double> kNoBound = std::nullopt;

// A target fed by a vehicle channel takes its unit from the vehicle channel catalogue (left empty here),
// so the two can never disagree. Its id stays its own: imported sessions store these ids.
std::array<ImportChannelTargetInfo, kImportChannelTargetCount> importTargetTable() {
  // Rows must stand in the enum's declaration order, because infoOf uses the enumerator's value as
  // the index. A row out of place would give two targets each other's id, unit and range.
  std::array<ImportChannelTargetInfo, kImportChannelTargetCount> infos{{
      {"rpm", "rpm", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"throttle_plate", "%", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"accelerator_pedal", "%", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"brake", "%", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"engine_load", "%", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"gear", "", G::engine, true, std::nullopt, kNoBound, kNoBound},
      {"coolant", "°C", G::temperatures, true, std::nullopt, kNoBound, kNoBound},
      {"mass_air_flow", "g/s", G::engine, false, std::nullopt, 0.0, 2000.0},
      {"timing_advance", "°", G::engine, false, std::nullopt, -90.0, 90.0},
      {"heart_rate", "bpm", G::driver, false, std::nullopt, 20.0, 250.0},
      {"oil_temperature", {}, G::temperatures, false, V::oilTemperatureCelsius, kNoBound, kNoBound},
      {"intake_air_temperature", {}, G::temperatures, false, V::intakeAirTemperatureCelsius, kNoBound, kNoBound},
      {"ambient_air_temperature", {}, G::temperatures, false, V::ambientAirTemperatureCelsius, kNoBound, kNoBound},
      {"manifold_pressure", {}, G::pressures, false, V::manifoldAbsolutePressureKpa, kNoBound, kNoBound},
      {"boost_pressure", {}, G::pressures, false, V::manifoldRelativePressureKpa, kNoBound, kNoBound},
      {"barometric_pressure", {}, G::pressures, false, V::barometricPressureKpa, kNoBound, kNoBound},
      {"fuel_level", {}, G::fuelAndElectrical, false, V::fuelLevelPercent, kNoBound, kNoBound},
      {"fuel_rate", "L/h", G::fuelAndElectrical, false, std::nullopt, 0.0, 500.0},
      {"battery_voltage", {}, G::fuelAndElectrical, false, V::batteryVoltage, kNoBound, kNoBound},
      {"tyre_pressure_fl", {}, G::tyres, false, V::tyrePressureFlKpa, kNoBound, kNoBound},
      {"tyre_pressure_fr", {}, G::tyres, false, V::tyrePressureFrKpa, kNoBound, kNoBound},
      {"tyre_pressure_rl", {}, G::tyres, false, V::tyrePressureRlKpa, kNoBound, kNoBound},
      {"tyre_pressure_rr", {}, G::tyres, false, V::tyrePressureRrKpa, kNoBound, kNoBound},
      {"tyre_temperature_fl", {}, G::tyres, false, V::tyreTemperatureFlCelsius, kNoBound, kNoBound},
      {"tyre_temperature_fr", {}, G::tyres, false, V::tyreTemperatureFrCelsius, kNoBound, kNoBound},
      {"tyre_temperature_rl", {}, G::tyres, false, V::tyreTemperatureRlCelsius, kNoBound, kNoBound},
      {"tyre_temperature_rr", {}, G::tyres, false, V::tyreTemperatureRrCelsius, kNoBound, kNoBound},
  }};
  for (ImportChannelTargetInfo& info : infos) {
    // The unit is a view, not a copy, so the catalogue's text must live as long as the static
    // table that infoOf keeps.
    if (info.vehicleChannel) info.unit = vehicleChannelInfo(*info.vehicleChannel).unit;
  }
  return infos;
}

}  // namespace

// Must name every enumerator once, in declaration order. The array would fill missing entries with
// the zero value, which is rpm, so a list that is too short still compiles and makes loops visit
// rpm again.
const std::array<ImportChannelTarget, kImportChannelTargetCount> kImportChannelTargets{
    T::rpm,
    T::throttlePlate,
    T::acceleratorPedal,
    T::brake,
    T::engineLoad,
    T::gear,
    T::coolant,
    T::massAirFlow,
    T::timingAdvance,
    T::heartRate,
    T::oilTemperature,
    T::intakeAirTemperature,
    T::ambientAirTemperature,
    T::manifoldPressure,
    T::boostPressure,
    T::barometricPressure,
    T::fuelLevel,
    T::fuelRate,
    T::batteryVoltage,
    T::tyrePressureFl,
    T::tyrePressureFr,
    T::tyrePressureRl,
    T::tyrePressureRr,
    T::tyreTemperatureFl,
    T::tyreTemperatureFr,
    T::tyreTemperatureRl,
    T::tyreTemperatureRr,
};

std::string_view englishLabelOf(ImportChannelTargetGroup group) {
  switch (group) {
    case G::engine: return "Engine and driver inputs";
    case G::driver: return "Driver";
    case G::temperatures: return "Temperatures";
    case G::pressures: return "Pressures";
    case G::fuelAndElectrical: return "Fuel and electrical";
    case G::tyres: return "Tyres";
  }
  // Reached only by a value outside the enum, since every group has its own case.
  return "";
}

const ImportChannelTargetInfo& infoOf(ImportChannelTarget target) {
  // Built on the first call and then kept, so the returned reference stays valid for later use.
  // The index is not checked: only declared enumerators may be passed.
  static const std::array<ImportChannelTargetInfo, kImportChannelTargetCount> infos = importTargetTable();
  return infos[static_cast<size_t>(target)];
}

std::optional<ImportChannelTarget> importChannelTargetFromId(std::string_view id) {
  for (ImportChannelTarget target : kImportChannelTargets) {
    // The match is exact and case-sensitive: "heart_rate" is found, "Heart_Rate" gives none.
    if (idOf(target) == id) return target;
  }
  return std::nullopt;
}

bool isPlausibleFor(ImportChannelTarget target, double value) {
  // Has to come first: a NaN compares false with both bounds, so the checks at the end would let
  // it through.
  if (!std::isfinite(value)) return false;
  const ImportChannelTargetInfo& info = infoOf(target);
  if (info.isSampleField) return true;
  if (info.vehicleChannel) {
    const auto& channel = vehicleChannelInfo(*info.vehicleChannel);
    return value >= channel.plausibleMin && value <= channel.plausibleMax;
  }
  // Only values beyond a bound are refused: for mass_air_flow, 2000.0 passes and 2000.1 does not.
  if (info.plausibleMin && value < *info.plausibleMin) return false;
  if (info.plausibleMax && value > *info.plausibleMax) return false;
  return true;
}

PlausibleRangeFilterResult filterToPlausibleRange(ImportChannelTarget target, const std::vector<std::int64_t>& elapsedMs,
                                                  const std::vector<double>& values) {
  PlausibleRangeFilterResult result;
  // Surplus entries of the longer list are neither kept nor counted, so the kept readings plus
  // outOfRange always add up to n.
  const size_t n = std::min(elapsedMs.size(), values.size());
  result.elapsedMs.reserve(n);
  result.values.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (isPlausibleFor(target, values[i])) {
      // Time and value are added together, which keeps both lists aligned by index. For
      // heart_rate, values 60, 300, 250 at 0, 1000, 2000 ms leave 60 at 0 and 250 at 2000, with
      // outOfRange 1.
      result.elapsedMs.push_back(elapsedMs[i]);
      result.values.push_back(values[i]);
    } else {
      ++result.outOfRange;
    }
  }
  return result;
}

CanUnitConversion importUnitConversionFor(ImportChannelTarget target, std::string_view sourceUnit) {
  // Coolant has no vehicle channel in the table, so without this branch the check further down
  // would return none and Fahrenheit readings would stay unconverted.
  if (target == T::coolant) {
    std::string letters;
    for (char c : lowerCaseText(sourceUnit)) {
      // Dropping everything but letters makes spellings meet: "deg F" and "[degF]" both become
      // "degf". Any other text, an empty unit included, means no conversion.
      if (c >= 'a' && c <= 'z') letters.push_back(c);
    }
    return letters == "f" || letters == "degf" || letters == "fahrenheit" ? CanUnitConversion::fahrenheitToCelsius
                                                                         : CanUnitConversion::none;
  }
  const ImportChannelTargetInfo& info = infoOf(target);
  if (!info.vehicleChannel) return CanUnitConversion::none;
  const CanUnitConversion conversion = suggestConversionFor(*info.vehicleChannel, sourceUnit);
  // No full-scale value is available here, so such a suggestion cannot be carried out.
  return needsFullScale(conversion) ? CanUnitConversion::none : conversion;
}

double convertToTargetUnit(ImportChannelTarget target, std::string_view sourceUnit, double value) {
  // A coolant reading of 212 in "degF" becomes 100.
  return applyCanUnitConversion(importUnitConversionFor(target, sourceUnit), value);
}

}  // namespace quorvane::session_import
