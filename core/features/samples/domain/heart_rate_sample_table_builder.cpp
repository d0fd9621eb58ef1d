#include "core/features/samples/domain/heart_rate_sample_table_builder.h"

namespace quorvane::samples {

void HeartRateSampleTableBuilder::add(const HeartRateSampleRow& row) {
  elapsedMs_.add(row.elapsedMs);
  heartRateBpm_.add(row.heartRateBpm);
  sensorContact_.add(row.sensorContactDetected);
  timestamps_.add(row.timestampMicros, row.elapsedMs * 1000);
  timestampIsLocal_.add(row.timestampIsUtc ? std::nullopt : std::optional<bool>(true));
  ++rowCount_;
}

void HeartRateSampleTableBuilder::addSample(const SessionHeartRateSample& sample) {
  const HeartRateSampleFields f = sample.fields();
  add({.elapsedMs = f.elapsedMs,
       .timestampMicros = f.timestamp.microsecondsSinceEpoch(),
       .timestampIsUtc = f.timestamp.isUtc(),
       .heartRateBpm = f.heartRateBpm,
       .sensorContactDetected = f.sensorContactDetected});
}

HeartRateSampleTable::Ptr HeartRateSampleTableBuilder::build() {
  HeartRateSampleTable::Parts p;
  p.rowCount = rowCount_;
  p.elapsedMs = elapsedMs_.build();
  if (!p.elapsedMs) p.elapsedMs = SampleIntColumn::empty();
  p.heartRateBpm = heartRateBpm_.build();
  if (!p.heartRateBpm) p.heartRateBpm = SampleIntColumn::empty();
  p.sensorContact = sensorContact_.build();
  p.timestamps = timestamps_.build();
  if (!p.timestamps) p.timestamps = SampleOffsetColumn::empty();
  p.timestampIsLocal = timestampIsLocal_.build();
  return HeartRateSampleTable::make(std::move(p));
}

}  // namespace quorvane::samples
