/*
 * Holds the catalogue of vehicle channels and the rules that decide whether a value is believable
 * and how a source unit becomes the channel's own. Lookups index one table by enum value, so the
 * table, the enum and the ordered channel list must stay in step. Conversion suggestions are
 * picked by the channel's unit text after the source unit has been normalized. The manifold
 * pressure resolver uses the same table for its limits.
 */
#include "core/features/obd/domain/canonical_vehicle_channel.h"

#include <cmath>

#include "core/features/obd/domain/unit_text.h"

namespace quorvane {
namespace {

using C = CanonicalVehicleChannel;

// The literal is split because C is a hex digit: written in one piece, the escape \xB0 would
// swallow it and no longer mean the second byte of the degree sign.
constexpr std::string_view kCelsius = "\xC2\xB0"
                                      "C";

// Row order must equal enum order, as rows carry no channel of their own. A row too few would
// still compile, leaving the last entry with empty text and a range of 0 to 0.
const std::array<CanonicalVehicleChannelInfo, kCanonicalVehicleChannelCount> kInfos = {{
    {"rpm", "rpm", 0, 20000},
    {"speed_kph", "km/h", 0, 500},
    {"throttle_percent", "%", 0, 100},
    {"accelerator_pedal_percent", "%", 0, 100},
    {"brake_percent", "%", 0, 100},
    {"coolant_temperature_c", kCelsius, -40, 215},
    {"oil_temperature_c", kCelsius, -40, 215},
    {"intake_air_temperature_c", kCelsius, -40, 215},
    {"ambient_air_temperature_c", kCelsius, -40, 100},
    {"battery_voltage", "V", 0, 36},
    {"engine_load_percent", "%", 0, 100},
    {"fuel_level_percent", "%", 0, 100},
    {"manifold_absolute_pressure_kpa", "kPa", 0, 500},
    {"manifold_relative_pressure_kpa", "kPa", -110, 400},
    {"barometric_pressure_kpa", "kPa", 30, 120},
    {"tyre_pressure_fl_kpa", "kPa", 0, 1000},
    {"tyre_pressure_fr_kpa", "kPa", 0, 1000},
    {"tyre_pressure_rl_kpa", "kPa", 0, 1000},
    {"tyre_pressure_rr_kpa", "kPa", 0, 1000},
    {"tyre_temperature_fl_c", kCelsius, -40, 200},
    {"tyre_temperature_fr_c", kCelsius, -40, 200},
    {"tyre_temperature_rl_c", kCelsius, -40, 200},
    {"tyre_temperature_rr_c", kCelsius, -40, 200},
    {"gear", "", 1, 12},
}};

// NaN fails both comparisons and so counts as out of range.
bool inRange(C channel, double value) {
  const auto& info = vehicleChannelInfo(channel);
  return value >= info.plausibleMin && value <= info.plausibleMax;
}

// "psig", "bara", "kpaa", …: a pressure unit with its reference spelled out as the last letter.
std::optional<PressureReference> namedReference(std::string_view unit) {
  // The shortest accepted form is a three-letter unit plus its reference letter, such as "psig";
  // plain "psi" or "bar" stops here and is treated as having no stated reference.
  if (unit.size() < 4) return std::nullopt;
  std::string_view base = unit.substr(0, unit.size() - 1);
  if (base != "psi" && base != "bar" && base != "kpa") return std::nullopt;
  switch (unit.back()) {
    case 'g':
      return PressureReference::gauge;
    case 'a':
      return PressureReference::absolute;
    default:
      return std::nullopt;
  }
}

CanUnitConversion pressureConversion(C channel, std::string unit) {
  if (auto reference = namedReference(unit)) {
    // A factor cannot turn gauge into absolute pressure, so the references must agree: "psig"
    // suits the relative manifold channel but gives `none` for the absolute one. A channel without
    // a reference, such as a tyre pressure, matches neither letter.
    if (pressureReferenceOf(channel) != reference) return CanUnitConversion::none;
    // With the reference settled, "psig" becomes "psi" and shares the plain unit rules below;
    // "kpag" becomes "kpa", which needs no conversion.
    unit.pop_back();
  }
  if (unit == "bar") return CanUnitConversion::barToKpa;
  if (unit == "mbar" || unit == "hpa") return CanUnitConversion::millibarToKpa;
  if (unit == "psi") return CanUnitConversion::psiToKpa;
  if (unit == "mpa") return CanUnitConversion::megapascalToKpa;
  return CanUnitConversion::none;
}

}  // namespace

// Must list the enumerators in declaration order, since searches walk this list.
const std::array<CanonicalVehicleChannel, kCanonicalVehicleChannelCount> kCanonicalVehicleChannels = {
    C::rpm,
    C::speedKph,
    C::throttlePercent,
    C::acceleratorPedalPercent,
    C::brakePercent,
    C::coolantTemperatureCelsius,
    C::oilTemperatureCelsius,
    C::intakeAirTemperatureCelsius,
    C::ambientAirTemperatureCelsius,
    C::batteryVoltage,
    C::engineLoadPercent,
    C::fuelLevelPercent,
    C::manifoldAbsolutePressureKpa,
    C::manifoldRelativePressureKpa,
    C::barometricPressureKpa,
    C::tyrePressureFlKpa,
    C::tyrePressureFrKpa,
    C::tyrePressureRlKpa,
    C::tyrePressureRrKpa,
    C::tyreTemperatureFlCelsius,
    C::tyreTemperatureFrCelsius,
    C::tyreTemperatureRlCelsius,
    C::tyreTemperatureRrCelsius,
    C::gear,
};

const CanonicalVehicleChannelInfo& vehicleChannelInfo(CanonicalVehicleChannel channel) {
  // The index is not checked, so a channel cast from an outside number must be validated before it
  // gets here.
  return kInfos[static_cast<size_t>(channel)];
}

std::optional<CanonicalVehicleChannel> canonicalVehicleChannelFromId(std::string_view id) {
  for (CanonicalVehicleChannel channel : kCanonicalVehicleChannels) {
    if (vehicleChannelInfo(channel).id == id) return channel;
  }
  return std::nullopt;
}

bool isPlausible(CanonicalVehicleChannel channel, double value) {
  return std::isfinite(value) && inRange(channel, value);
}

// pressureConversion compares this with the letter at the end of the source unit.
std::optional<PressureReference> pressureReferenceOf(CanonicalVehicleChannel channel) {
  switch (channel) {
    case C::manifoldRelativePressureKpa:
      return PressureReference::gauge;
    case C::manifoldAbsolutePressureKpa:
    case C::barometricPressureKpa:
      return PressureReference::absolute;
    default:
      return std::nullopt;
  }
}

std::string normalizeUnit(std::string_view unit) {
  std::string lower = unit_text::toLower(unit_text::trim(unit));
  std::string_view rest = lower;
  // Cuts at the first colon: "Temp: °F" is lower-cased to "temp: °f", loses its label and then its
  // degree sign, and ends as "f".
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(colon + 1);
  return std::string(unit_text::trim(unit_text::removeDegreeSigns(rest)));
}

CanUnitConversion suggestConversionFor(CanonicalVehicleChannel channel, std::string_view sourceUnit) {
  const std::string u = normalizeUnit(sourceUnit);
  // Branching on the unit text lets a new km/h, °C, kPa or % channel get its conversions without a
  // change here.
  const std::string_view channelUnit = vehicleChannelInfo(channel).unit;
  if (channelUnit == "km/h") {
    if (u == "mph") return CanUnitConversion::mphToKph;
    if (u == "m/s" || u == "mps") return CanUnitConversion::metersPerSecondToKph;
    // `none` covers both a source already in km/h and an unknown unit; the caller cannot tell them
    // apart from the result.
    return CanUnitConversion::none;
  }
  if (channelUnit == kCelsius) {
    if (u == "f" || u == "degf" || u == "deg f" || u == "fahrenheit") return CanUnitConversion::fahrenheitToCelsius;
    if (u == "k" || u == "kelvin") return CanUnitConversion::kelvinToCelsius;
    return CanUnitConversion::none;
  }
  if (channelUnit == "kPa") return pressureConversion(channel, u);
  if (channelUnit == "%") {
    // A pressure says nothing about percent until its full scale is known, so a brake channel fed
    // in bar gets the conversion for which needsFullScale is true.
    if (u == "bar" || u == "mbar" || u == "kpa" || u == "psi" || u == "mpa") {
      return CanUnitConversion::percentOfFullScale;
    }
    if (u == "ratio" || u == "fraction") return CanUnitConversion::fractionToPercent;
  }
  return CanUnitConversion::none;
}

std::optional<double> resolveManifoldRelativePressureKpa(std::optional<int> manifoldAbsolutePressureKpa,
                                                         std::optional<double> barometricPressureKpa,
                                                         std::optional<double> reportedRelativePressureKpa) {
  // An implausible reported value is not final: it falls through to the calculation from the two
  // absolute pressures.
  if (reportedRelativePressureKpa && std::isfinite(*reportedRelativePressureKpa) &&
      inRange(C::manifoldRelativePressureKpa, *reportedRelativePressureKpa)) {
    return reportedRelativePressureKpa;
  }
  if (!manifoldAbsolutePressureKpa || !barometricPressureKpa) return std::nullopt;
  const double map = *manifoldAbsolutePressureKpa;
  const double baro = *barometricPressureKpa;
  // The table allows 0 for this channel, so the separate test is what rejects a zero reading;
  // otherwise 0 kPa at 100 kPa of air would yield a believable -100.
  if (!(map > 0) || !inRange(C::manifoldAbsolutePressureKpa, map)) return std::nullopt;
  if (!std::isfinite(baro) || !inRange(C::barometricPressureKpa, baro)) return std::nullopt;
  const double relative = map - baro;
  // Two plausible inputs can still give an implausible difference: 500 - 30 = 470 exceeds the
  // limit of 400, while 150 - 100 = 50 passes.
  if (!inRange(C::manifoldRelativePressureKpa, relative)) return std::nullopt;
  return relative;
}

}  // namespace quorvane
