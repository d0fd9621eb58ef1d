/*
 * Reads a heart rate sample from its table row when table_ is set, otherwise from its stored
 * fields_.
 */
#include "core/features/samples/domain/session_heart_rate_sample.h"

#include <functional>

#include "core/features/samples/domain/heart_rate_sample_table.h"

namespace quorvane::samples {

template class SampleRecord<HeartRateSampleFields, HeartRateSampleTable>;

SessionHeartRateSample SessionHeartRateSample::tableRow(std::shared_ptr<const HeartRateSampleTable> table,
                                                        std::size_t row) {
  return SessionHeartRateSample(std::move(table), row);
}

std::int64_t SessionHeartRateSample::heartRateBpm() const {
  return table_ ? table_->heartRateBpmAt(row_) : fields_->heartRateBpm;
}

std::optional<bool> SessionHeartRateSample::sensorContactDetected() const {
  return table_ ? table_->sensorContactDetectedAt(row_) : fields_->sensorContactDetected;
}

SessionHeartRateSample SessionHeartRateSample::copyWith(std::int64_t elapsedMs, DateTime timestamp) const {
  // Values are matched by position, so their order must follow HeartRateSampleFields. Going
  // through the accessors makes this work for both forms, and the result is a stored sample even
  // when the source is a view.
  return SessionHeartRateSample({elapsedMs, timestamp, heartRateBpm(), sensorContactDetected()});
}

}  // namespace quorvane::samples
