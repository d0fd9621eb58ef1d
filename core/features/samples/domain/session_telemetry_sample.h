#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_record.h"
#include "core/features/samples/domain/sample_table_fwd.h"
#include "core/platform/time/date_time.h"

namespace quorvane::samples {

// The values of one OBD sample. A channel without a value is none.
struct TelemetrySampleFields {
  std::int64_t elapsedMs = 0;
  DateTime timestamp{};
  std::optional<std::int64_t> speedKph{};
  std::optional<std::int64_t> rpm{};
  std::optional<double> throttlePositionPercent{};
  std::optional<double> acceleratorPedalPositionPercent{};
  std::optional<double> relativeThrottlePositionPercent{};
  std::optional<double> brakePositionPercent{};
  std::optional<std::int64_t> coolantTemperatureCelsius{};
  std::optional<double> batteryVoltage{};
  std::optional<double> engineLoadPercent{};
  std::optional<std::int64_t> intakeAirTemperatureCelsius{};
  std::optional<std::int64_t> ambientAirTemperatureCelsius{};
  std::optional<std::int64_t> oilTemperatureCelsius{};
  std::optional<double> fuelLevelPercent{};
  std::optional<double> fuelRateLitresPerHour{};
  std::optional<std::int64_t> manifoldAbsolutePressureKpa{};
  std::optional<double> reportedManifoldRelativePressureKpa{};
  std::optional<double> barometricPressureKpa{};
  std::optional<double> massAirFlowGramsPerSecond{};
  std::optional<double> timingAdvanceDegrees{};
  std::optional<double> tyrePressureFlKpa{};
  std::optional<double> tyrePressureFrKpa{};
  std::optional<double> tyrePressureRlKpa{};
  std::optional<double> tyrePressureRrKpa{};
  std::optional<double> tyreTemperatureFlCelsius{};
  std::optional<double> tyreTemperatureFrCelsius{};
  std::optional<double> tyreTemperatureRlCelsius{};
  std::optional<double> tyreTemperatureRrCelsius{};
  std::optional<std::int64_t> selectedGear{};
  // True when the vehicle reported the gear; a gear without it is estimated.
  std::optional<bool> gearReported{};
  // True when deviceCapturedAt is on the logging device's clock, false on the host's.
  std::optional<bool> deviceCapturedAtIsDeviceClock{};
  std::optional<DateTime> deviceCapturedAt{};

  bool operator==(const TelemetrySampleFields&) const = default;
};

// The six channels that channel resolution may replace; none clears a channel.
struct ResolvedTelemetryChannels {
  std::optional<double> acceleratorPedalPositionPercent{};
  std::optional<double> brakePositionPercent{};
  std::optional<double> relativeThrottlePositionPercent{};
  std::optional<std::int64_t> rpm{};
  std::optional<std::int64_t> speedKph{};
  std::optional<double> throttlePositionPercent{};
};

extern template class SampleRecord<TelemetrySampleFields, ObdSampleTable>;

// One OBD sample, immutable: a stored record or a light view of one row of an
// ObdSampleTable; both answer the same accessors. Cheap to copy.
class SessionTelemetrySample : public SampleRecord<TelemetrySampleFields, ObdSampleTable> {
 public:
  using SampleRecord::SampleRecord;

  // A view of row `row` of `table`; keeps the table alive.
  static SessionTelemetrySample tableRow(std::shared_ptr<const ObdSampleTable> table, std::size_t row);

  std::optional<std::int64_t> speedKph() const;
  std::optional<std::int64_t> rpm() const;
  std::optional<double> throttlePositionPercent() const;
  std::optional<double> acceleratorPedalPositionPercent() const;
  std::optional<double> relativeThrottlePositionPercent() const;
  std::optional<double> brakePositionPercent() const;
  std::optional<std::int64_t> coolantTemperatureCelsius() const;
  std::optional<double> batteryVoltage() const;
  std::optional<double> engineLoadPercent() const;
  std::optional<std::int64_t> intakeAirTemperatureCelsius() const;
  std::optional<std::int64_t> ambientAirTemperatureCelsius() const;
  std::optional<std::int64_t> oilTemperatureCelsius() const;
  std::optional<double> fuelLevelPercent() const;
  std::optional<double> fuelRateLitresPerHour() const;
  std::optional<std::int64_t> manifoldAbsolutePressureKpa() const;
  std::optional<double> reportedManifoldRelativePressureKpa() const;
  std::optional<double> barometricPressureKpa() const;
  std::optional<double> massAirFlowGramsPerSecond() const;
  std::optional<double> timingAdvanceDegrees() const;
  std::optional<double> tyrePressureFlKpa() const;
  std::optional<double> tyrePressureFrKpa() const;
  std::optional<double> tyrePressureRlKpa() const;
  std::optional<double> tyrePressureRrKpa() const;
  std::optional<double> tyreTemperatureFlCelsius() const;
  std::optional<double> tyreTemperatureFrCelsius() const;
  std::optional<double> tyreTemperatureRlCelsius() const;
  std::optional<double> tyreTemperatureRrCelsius() const;
  std::optional<std::int64_t> selectedGear() const;
  std::optional<bool> gearReported() const;
  std::optional<bool> deviceCapturedAtIsDeviceClock() const;
  std::optional<DateTime> deviceCapturedAt() const;

  // True when the sample has no device capture time and no channel value;
  // the gear-reported and device-clock flags do not count.
  bool isGap() const;

  SessionTelemetrySample stored() const { return SessionTelemetrySample(fields()); }

  // A copy at another elapsed time and, when given, another timestamp.
  SessionTelemetrySample copyWith(std::int64_t elapsedMs, std::optional<DateTime> timestamp = std::nullopt) const;
  // A copy in which exactly the six resolvable channels take the given values.
  SessionTelemetrySample withResolvedChannels(const ResolvedTelemetryChannels& channels) const;

 private:
  SessionTelemetrySample(std::shared_ptr<const ObdSampleTable> table, std::size_t row)
      : SampleRecord(std::move(table), row) {}
};

// Whether a stored sample's values make a gap row.
bool isTelemetryGap(const TelemetrySampleFields& fields);

}  // namespace quorvane::samples

template <>
struct std::hash<quorvane::samples::SessionTelemetrySample> {
  std::size_t operator()(const quorvane::samples::SessionTelemetrySample& sample) const { return sample.hash(); }
};
