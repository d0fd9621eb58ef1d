#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/obd/domain/can_unit_conversion.h"

namespace quorvane {

// The fixed catalogue of vehicle channels, in canonical order (the order in which channels are walked
// or matched everywhere).
enum class CanonicalVehicleChannel {
  rpm,
  speedKph,
  throttlePercent,
  acceleratorPedalPercent,
  brakePercent,
  coolantTemperatureCelsius,
  oilTemperatureCelsius,
  intakeAirTemperatureCelsius,
  ambientAirTemperatureCelsius,
  batteryVoltage,
  engineLoadPercent,
  fuelLevelPercent,
  manifoldAbsolutePressureKpa,
  manifoldRelativePressureKpa,
  barometricPressureKpa,
  tyrePressureFlKpa,
  tyrePressureFrKpa,
  tyrePressureRlKpa,
  tyrePressureRrKpa,
  tyreTemperatureFlCelsius,
  tyreTemperatureFrCelsius,
  tyreTemperatureRlCelsius,
  tyreTemperatureRrCelsius,
  gear,
};

inline constexpr size_t kCanonicalVehicleChannelCount = 24;

// Every channel, in canonical order.
extern const std::array<CanonicalVehicleChannel, kCanonicalVehicleChannelCount> kCanonicalVehicleChannels;

// Stable identifier, canonical unit ("" for gear) and the plausible range (both ends included).
struct CanonicalVehicleChannelInfo {
  std::string_view id;
  std::string_view unit;
  double plausibleMin;
  double plausibleMax;
};

const CanonicalVehicleChannelInfo& vehicleChannelInfo(CanonicalVehicleChannel channel);
inline std::string_view vehicleChannelId(CanonicalVehicleChannel channel) { return vehicleChannelInfo(channel).id; }
std::optional<CanonicalVehicleChannel> canonicalVehicleChannelFromId(std::string_view id);
bool isPlausible(CanonicalVehicleChannel channel, double value);

// Whether a pressure is read against vacuum or against the surrounding air.
enum class PressureReference { absolute, gauge };

// The reference of the manifold and barometric pressures; none for every other channel.
std::optional<PressureReference> pressureReferenceOf(CanonicalVehicleChannel channel);

// Unit text as the conversion rules compare it: trimmed, lower-cased, any "label:" prefix and every degree
// sign removed.
std::string normalizeUnit(std::string_view unit);

// How a value in `sourceUnit` reaches the channel's own unit; `none` when nothing applies.
CanUnitConversion suggestConversionFor(CanonicalVehicleChannel channel, std::string_view sourceUnit);

// The manifold pressure above the surrounding air: a plausible reported value, else MAP − baro when both are
// plausible and the difference is too, else none.
std::optional<double> resolveManifoldRelativePressureKpa(std::optional<int> manifoldAbsolutePressureKpa,
                                                         std::optional<double> barometricPressureKpa,
                                                         std::optional<double> reportedRelativePressureKpa);

}  // namespace quorvane
