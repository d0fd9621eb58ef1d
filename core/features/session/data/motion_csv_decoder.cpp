/*
 * Builds columns of motion data from CSV text. header looks up where each column sits and creates
 * the builders, row adds one entry to every builder or to none, and finish turns them into one
 * RecordedMotionRows. The motion decode functions of the GPS stream codec drive it, and
 * GpsCsvDecoder is then given the rows. header must come before row, which uses the builders
 * without a check.
 */
#include "core/features/session/data/motion_csv_decoder.h"

#include <algorithm>

namespace quorvane::session {

namespace {

std::optional<size_t> motionColumnIndex(const std::vector<std::string>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<size_t>(it - names.begin());
}

// A column missing from the header reads as no value: a missing required column drops every row, a
// missing acceleration column only leaves its entries without a value.
std::optional<int64_t> integerAt(const CsvCells& cells, std::optional<size_t> index) {
  return index ? cells.integer(*index) : std::nullopt;
}

std::optional<double> decimalAt(const CsvCells& cells, std::optional<size_t> index) {
  return index ? cells.decimal(*index) : std::nullopt;
}

}  // namespace

void MotionCsvDecoder::header(std::vector<std::string> names, size_t capacityHint) {
  builders_.emplace(std::max<size_t>(capacityHint, 16));
  elapsedMs_ = motionColumnIndex(names, "elapsedMs");
  timestampUs_ = motionColumnIndex(names, "timestampUs");
  gpsRow_ = motionColumnIndex(names, "gpsRow");
  accelX_ = motionColumnIndex(names, "accelX");
  accelY_ = motionColumnIndex(names, "accelY");
  accelZ_ = motionColumnIndex(names, "accelZ");
}

void MotionCsvDecoder::row(const CsvCells& cells) {
  const auto elapsedMs = integerAt(cells, elapsedMs_);
  const auto timestampUs = integerAt(cells, timestampUs_);
  const auto gpsRow = integerAt(cells, gpsRow_);
  if (!elapsedMs || !timestampUs || !gpsRow) return;
  // Equal numbers pass, so several motion rows can share one gpsRow: 5, 5, 4, 6 keeps 5, 5 and 6.
  if (lastGpsRow_ && *gpsRow < *lastGpsRow_) return;
  builders_->elapsedMs.add(checkedElapsedMs(*elapsedMs));
  builders_->timestamps.add(checkedMicros(*timestampUs), *elapsedMs * 1000);
  builders_->gpsRow.add(*gpsRow);
  builders_->x.add(decimalAt(cells, accelX_));
  builders_->y.add(decimalAt(cells, accelY_));
  builders_->z.add(decimalAt(cells, accelZ_));
  lastGpsRow_ = *gpsRow;
  ++rowCount_;
}

RecordedMotionRows MotionCsvDecoder::finish() {
  if (!builders_) builders_.emplace(16);
  RecordedMotionRows rows;
  rows.rowCount = rowCount_;
  rows.elapsedMs = builders_->elapsedMs.build();
  // The acceleration columns below get no such fallback, so a reader has to allow for null there.
  if (!rows.elapsedMs) rows.elapsedMs = samples::SampleIntColumn::empty();
  rows.timestampMicros = builders_->timestamps.build();
  if (!rows.timestampMicros)
    rows.timestampMicros = std::make_shared<const samples::SampleOffsetColumn>(0, samples::SampleIntColumn::empty());
  rows.gpsRow = builders_->gpsRow.build();
  if (!rows.gpsRow) rows.gpsRow = samples::SampleIntColumn::empty();
  rows.accelerationX = builders_->x.build();
  rows.accelerationY = builders_->y.build();
  rows.accelerationZ = builders_->z.build();
  return rows;
}

}  // namespace quorvane::session
