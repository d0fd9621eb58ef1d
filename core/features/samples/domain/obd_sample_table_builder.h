#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"

namespace quorvane::samples {

// One row handed to ObdSampleTableBuilder::add; channels left out add null.
struct ObdSampleRow {
  std::int64_t elapsedMs = 0;
  // Microseconds since the epoch.
  std::int64_t timestampMicros = 0;
  bool timestampIsUtc = true;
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
  bool gearReported = false;
  std::optional<bool> deviceCapturedAtIsDeviceClock{};
  // Microseconds since the epoch.
  std::optional<std::int64_t> deviceCapturedAtMicros{};
  bool deviceCapturedAtIsUtc = true;
};

// Fills an ObdSampleTable row by row. A table in which no gear was reported
// keeps no gear-reported column. A builder makes one table.
class ObdSampleTableBuilder {
 public:
  explicit ObdSampleTableBuilder(std::size_t capacityHint = 0);

  void add(const ObdSampleRow& row);
  void addSample(const SessionTelemetrySample& sample);

  ObdSampleTable::Ptr build();

  std::size_t rowCount() const { return rowCount_; }

 private:
  SampleIntColumnBuilder elapsedMs_;
  SampleOffsetColumnBuilder timestamps_;
  SampleBoolColumnBuilder timestampIsLocal_;
  std::array<SampleDoubleColumnBuilder, kObdDoubleChannelCount> doubles_;
  std::array<SampleIntColumnBuilder, kObdIntChannelCount> ints_;
  SampleBoolColumnBuilder gearReported_;
  SampleBoolColumnBuilder deviceClock_;
  SampleOffsetColumnBuilder deviceCaptureTimes_;
  SampleBoolColumnBuilder deviceCaptureIsLocal_;
  std::size_t rowCount_ = 0;
  std::optional<std::int64_t> lastElapsedMs_;
  bool isInReceiptOrder_ = true;
};

}  // namespace quorvane::samples
