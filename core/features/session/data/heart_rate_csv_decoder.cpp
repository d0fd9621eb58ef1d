/*
 * Turns heart-rate rows into a sample table, skipping rows that are short or lack an integer;
 * header must run before row, because it creates the builder that row writes to.
 */
#include "core/features/session/data/heart_rate_csv_decoder.h"

namespace quorvane::session {

void HeartRateCsvDecoder::header(std::vector<std::string> /*names*/, size_t capacityHint) {
  builder_.emplace(capacityHint);
}

void HeartRateCsvDecoder::row(const CsvCells& cells) {
  if (cells.count() < 4) return;
  const auto elapsedMs = cells.integer(0);
  const auto timestampUs = cells.integer(1);
  const auto heartRate = cells.integer(2);
  if (!elapsedMs || !timestampUs || !heartRate) return;
  builder_->add({
      .elapsedMs = checkedElapsedMs(*elapsedMs),
      .timestamp = DateTime::fromEpochMicroseconds(checkedMicros(*timestampUs), true),
      .heartRateBpm = *heartRate,
      .sensorContactDetected = cells.boolean(3),
  });
}

samples::HeartRateSampleListPtr HeartRateCsvDecoder::finish() {
  // If no header was ever seen, an empty builder stands in, so the caller gets a list without
  // rows.
  if (!builder_) builder_.emplace(0);
  return builder_->build()->rows();
}

}  // namespace quorvane::session
