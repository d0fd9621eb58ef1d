/*
 * Turns fixed-position OBD rows into a telemetry sample table. header only creates the builder, so
 * it must run before row. row checks the cells it can't do without, opens a table row, copies the
 * channels and closes it again, and finish hands over the list. The capture time stored with a row
 * is what ObdTimeCorrector later compares with the host's timestamp.
 */
#include "core/features/session/data/obd_csv_decoder.h"

#include "core/features/session/data/csv_column_cells.h"

namespace quorvane::session {

void ObdCsvDecoder::header(std::vector<std::string> /*names*/, size_t capacityHint) { builder_.emplace(capacityHint); }

void ObdCsvDecoder::row(const CsvCells& cells) {
  // The minimum guarantees cells 0 to 16; the reads of cells 17 to 31 below may go past the end of
  // a shorter row.
  if (cells.count() < kMinimumCells) return;
  std::int64_t elapsedMs = 0;
  std::int64_t timestampUs = 0;
  if (!cells.readInteger(0, elapsedMs) || !cells.readInteger(1, timestampUs)) return;
  std::int64_t deviceCapturedAtUs = 0;
  // Whether the cell could be read is kept apart from the number, since a default 0 taken as a
  // capture time would give the row an age as large as its whole timestamp.
  const bool hasDeviceCapturedAt = cells.readInteger(20, deviceCapturedAtUs);
  std::optional<bool> deviceClock;
  // Three outcomes: '1' is true, '0' is false, and other content leaves the flag unset, which is
  // not the same as false.
  if (cells.isChar(29, '1')) {
    deviceClock = true;
  } else if (cells.isChar(29, '0')) {
    deviceClock = false;
  }
  const auto deviceCapturedAt =
      hasDeviceCapturedAt ? std::optional(DateTime::fromEpochMicroseconds(checkedMicros(deviceCapturedAtUs), true))
                          : std::nullopt;
  // Each cell goes straight into its column.
  using samples::ObdDoubleChannel;
  using samples::ObdIntChannel;
  auto& b = *builder_;
  // Opened only after the checks above, so a rejected line leaves no half-filled row behind;
  // finishRow closes it after the last channel.
  b.startRow(checkedElapsedMs(elapsedMs), DateTime::fromEpochMicroseconds(checkedMicros(timestampUs), true));
  // The last argument is the cell's position in the file, and the calls don't follow that order:
  // cell 17 is read right after cell 4. A changed number would silently fill the channel from
  // another column.
  addCsvInteger(b.column(ObdIntChannel::speedKph), cells, 2);
  addCsvInteger(b.column(ObdIntChannel::rpm), cells, 3);
  addCsvDecimal(b.column(ObdDoubleChannel::throttlePositionPercent), cells, 4);
  addCsvDecimal(b.column(ObdDoubleChannel::acceleratorPedalPositionPercent), cells, 17);
  addCsvDecimal(b.column(ObdDoubleChannel::relativeThrottlePositionPercent), cells, 19);
  addCsvDecimal(b.column(ObdDoubleChannel::brakePositionPercent), cells, 5);
  addCsvInteger(b.column(ObdIntChannel::coolantTemperatureCelsius), cells, 6);
  addCsvDecimal(b.column(ObdDoubleChannel::batteryVoltage), cells, 7);
  addCsvDecimal(b.column(ObdDoubleChannel::engineLoadPercent), cells, 8);
  addCsvInteger(b.column(ObdIntChannel::intakeAirTemperatureCelsius), cells, 9);
  addCsvInteger(b.column(ObdIntChannel::ambientAirTemperatureCelsius), cells, 10);
  addCsvInteger(b.column(ObdIntChannel::oilTemperatureCelsius), cells, 11);
  addCsvDecimal(b.column(ObdDoubleChannel::fuelLevelPercent), cells, 12);
  addCsvDecimal(b.column(ObdDoubleChannel::fuelRateLitresPerHour), cells, 13);
  addCsvInteger(b.column(ObdIntChannel::manifoldAbsolutePressureKpa), cells, 14);
  addCsvDecimal(b.column(ObdDoubleChannel::reportedManifoldRelativePressureKpa), cells, 30);
  addCsvDecimal(b.column(ObdDoubleChannel::barometricPressureKpa), cells, 31);
  addCsvDecimal(b.column(ObdDoubleChannel::massAirFlowGramsPerSecond), cells, 15);
  addCsvDecimal(b.column(ObdDoubleChannel::timingAdvanceDegrees), cells, 16);
  addCsvDecimal(b.column(ObdDoubleChannel::tyrePressureFlKpa), cells, 21);
  addCsvDecimal(b.column(ObdDoubleChannel::tyrePressureFrKpa), cells, 22);
  addCsvDecimal(b.column(ObdDoubleChannel::tyrePressureRlKpa), cells, 23);
  addCsvDecimal(b.column(ObdDoubleChannel::tyrePressureRrKpa), cells, 24);
  addCsvDecimal(b.column(ObdDoubleChannel::tyreTemperatureFlCelsius), cells, 25);
  addCsvDecimal(b.column(ObdDoubleChannel::tyreTemperatureFrCelsius), cells, 26);
  addCsvDecimal(b.column(ObdDoubleChannel::tyreTemperatureRlCelsius), cells, 27);
  addCsvDecimal(b.column(ObdDoubleChannel::tyreTemperatureRrCelsius), cells, 28);
  addCsvInteger(b.column(ObdIntChannel::selectedGear), cells, 18);
  b.finishRow(std::nullopt, deviceClock, deviceCapturedAt);
}

samples::TelemetrySampleListPtr ObdCsvDecoder::finish() {
  if (!builder_) builder_.emplace(0);
  return builder_->build()->rows();
}

}  // namespace quorvane::session
