#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/features/obd/domain/can_unit_conversion.h"
#include "core/features/obd/domain/canonical_vehicle_channel.h"

namespace quorvane::session_import {

// Where the channel-mapping dialog lists a target, in this order.
enum class ImportChannelTargetGroup { engine, driver, temperatures, pressures, fuelAndElectrical, tyres };

// "Engine and driver inputs", "Driver", …
std::string_view englishLabelOf(ImportChannelTargetGroup group);

// The canonical channels an imported file can feed, in declaration order (the order of every loop over
// targets). The first seven are fields of every sample; the rest are canonical series.
enum class ImportChannelTarget {
  rpm,
  throttlePlate,
  acceleratorPedal,
  brake,
  engineLoad,
  gear,
  coolant,
  massAirFlow,
  timingAdvance,
  heartRate,
  oilTemperature,
  intakeAirTemperature,
  ambientAirTemperature,
  manifoldPressure,
  boostPressure,
  barometricPressure,
  fuelLevel,
  fuelRate,
  batteryVoltage,
  tyrePressureFl,
  tyrePressureFr,
  tyrePressureRl,
  tyrePressureRr,
  tyreTemperatureFl,
  tyreTemperatureFr,
  tyreTemperatureRl,
  tyreTemperatureRr,
};

inline constexpr size_t kImportChannelTargetCount = 27;
extern const std::array<ImportChannelTarget, kImportChannelTargetCount> kImportChannelTargets;

struct ImportChannelTargetInfo {
  std::string_view id;    // the canonical id ("rpm", "heart_rate", "tyre_pressure_fl")
  std::string_view unit;  // of the canonical channel ("" for gear)
  ImportChannelTargetGroup group;
  bool isSampleField;
  // When present, its unit drives conversion and its range is the plausible range.
  std::optional<CanonicalVehicleChannel> vehicleChannel;
  // The plausible range of a target without a vehicle channel; a missing bound does not limit.
  std::optional<double> plausibleMin;
  std::optional<double> plausibleMax;
};

const ImportChannelTargetInfo& infoOf(ImportChannelTarget target);
inline std::string_view idOf(ImportChannelTarget target) { return infoOf(target).id; }
inline bool isSampleField(ImportChannelTarget target) { return infoOf(target).isSampleField; }
std::optional<ImportChannelTarget> importChannelTargetFromId(std::string_view id);

// Whether a reading is plausible for the target: always finite; sample-field targets accept every finite
// reading, the others their range (both ends included).
bool isPlausibleFor(ImportChannelTarget target, double value);

struct PlausibleRangeFilterResult {
  std::int64_t outOfRange = 0;
  std::vector<std::int64_t> elapsedMs;
  std::vector<double> values;
};

// The readings (of the first min(lengths)) that are plausible for the target, in order, with the count of
// those dropped. No unit conversion.
PlausibleRangeFilterResult filterToPlausibleRange(ImportChannelTarget target, const std::vector<std::int64_t>& elapsedMs,
                                                  const std::vector<double>& values);

// How a reading in `sourceUnit` reaches the target's unit. A conversion that needs a full-scale value
// converts nothing.
CanUnitConversion importUnitConversionFor(ImportChannelTarget target, std::string_view sourceUnit);
double convertToTargetUnit(ImportChannelTarget target, std::string_view sourceUnit, double value);

}  // namespace quorvane::session_import
