#include "core/features/session/data/obd_csv_decoder.h"

namespace quorvane::session {

void ObdCsvDecoder::header(std::vector<std::string> /*names*/, size_t capacityHint) { builder_.emplace(capacityHint); }

void ObdCsvDecoder::row(const CsvCells& cells) {
  if (cells.count() < kMinimumCells) return;
  const auto elapsedMs = cells.integer(0);
  const auto timestampUs = cells.integer(1);
  if (!elapsedMs || !timestampUs) return;
  const auto deviceCapturedAtUs = cells.integer(20);
  std::optional<bool> deviceClock;
  if (cells.isChar(29, '1')) {
    deviceClock = true;
  } else if (cells.isChar(29, '0')) {
    deviceClock = false;
  }
  builder_->add({
      .elapsedMs = checkedElapsedMs(*elapsedMs),
      .timestamp = DateTime::fromEpochMicroseconds(checkedMicros(*timestampUs), true),
      .speedKph = cells.integer(2),
      .rpm = cells.integer(3),
      .throttlePositionPercent = cells.decimal(4),
      .acceleratorPedalPositionPercent = cells.decimal(17),
      .relativeThrottlePositionPercent = cells.decimal(19),
      .brakePositionPercent = cells.decimal(5),
      .coolantTemperatureCelsius = cells.integer(6),
      .batteryVoltage = cells.decimal(7),
      .engineLoadPercent = cells.decimal(8),
      .intakeAirTemperatureCelsius = cells.integer(9),
      .ambientAirTemperatureCelsius = cells.integer(10),
      .oilTemperatureCelsius = cells.integer(11),
      .fuelLevelPercent = cells.decimal(12),
      .fuelRateLitresPerHour = cells.decimal(13),
      .manifoldAbsolutePressureKpa = cells.integer(14),
      .reportedManifoldRelativePressureKpa = cells.decimal(30),
      .barometricPressureKpa = cells.decimal(31),
      .massAirFlowGramsPerSecond = cells.decimal(15),
      .timingAdvanceDegrees = cells.decimal(16),
      .tyrePressureFlKpa = cells.decimal(21),
      .tyrePressureFrKpa = cells.decimal(22),
      .tyrePressureRlKpa = cells.decimal(23),
      .tyrePressureRrKpa = cells.decimal(24),
      .tyreTemperatureFlCelsius = cells.decimal(25),
      .tyreTemperatureFrCelsius = cells.decimal(26),
      .tyreTemperatureRlCelsius = cells.decimal(27),
      .tyreTemperatureRrCelsius = cells.decimal(28),
      .selectedGear = cells.integer(18),
      .deviceCapturedAtIsDeviceClock = deviceClock,
      .deviceCapturedAt = deviceCapturedAtUs
                              ? std::optional(DateTime::fromEpochMicroseconds(checkedMicros(*deviceCapturedAtUs), true))
                              : std::nullopt,
  });
}

samples::TelemetrySampleListPtr ObdCsvDecoder::finish() {
  if (!builder_) builder_.emplace(0);
  return builder_->build()->rows();
}

}  // namespace quorvane::session
