#pragma once

// The channels of an OBD sample in table column order. Each list calls X once
// per channel, so the record, the table and its builder stay in step.

#include <cstddef>

#define QUORVANE_OBD_DOUBLE_CHANNELS(X)  \
  X(throttlePositionPercent)             \
  X(acceleratorPedalPositionPercent)     \
  X(relativeThrottlePositionPercent)     \
  X(brakePositionPercent)                \
  X(batteryVoltage)                      \
  X(engineLoadPercent)                   \
  X(fuelLevelPercent)                    \
  X(fuelRateLitresPerHour)               \
  X(reportedManifoldRelativePressureKpa) \
  X(barometricPressureKpa)               \
  X(massAirFlowGramsPerSecond)           \
  X(timingAdvanceDegrees)                \
  X(tyrePressureFlKpa)                   \
  X(tyrePressureFrKpa)                   \
  X(tyrePressureRlKpa)                   \
  X(tyrePressureRrKpa)                   \
  X(tyreTemperatureFlCelsius)            \
  X(tyreTemperatureFrCelsius)            \
  X(tyreTemperatureRlCelsius)            \
  X(tyreTemperatureRrCelsius)

#define QUORVANE_OBD_INT_CHANNELS(X) \
  X(speedKph)                        \
  X(rpm)                             \
  X(coolantTemperatureCelsius)       \
  X(intakeAirTemperatureCelsius)     \
  X(ambientAirTemperatureCelsius)    \
  X(oilTemperatureCelsius)           \
  X(manifoldAbsolutePressureKpa)     \
  X(selectedGear)

namespace quorvane::samples {

#define QUORVANE_OBD_ENUM_ENTRY(name) name,

// Real channels of an OBD table (percent, volts, litres per hour, kPa, grams
// per second, degrees, °C), in column order.
enum class ObdDoubleChannel : std::size_t { QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_OBD_ENUM_ENTRY) };
// Integer channels of an OBD table (km/h, rpm, °C, kPa, gear), in column order.
enum class ObdIntChannel : std::size_t { QUORVANE_OBD_INT_CHANNELS(QUORVANE_OBD_ENUM_ENTRY) };

#undef QUORVANE_OBD_ENUM_ENTRY

inline constexpr std::size_t kObdDoubleChannelCount = 20;
inline constexpr std::size_t kObdIntChannelCount = 8;

}  // namespace quorvane::samples
