#include "core/features/samples/domain/session_heart_rate_sample.h"

#include <functional>

#include "core/features/samples/domain/heart_rate_sample_table.h"

namespace quorvane::samples {

SessionHeartRateSample SessionHeartRateSample::tableRow(std::shared_ptr<const HeartRateSampleTable> table,
                                                        std::size_t row) {
  return SessionHeartRateSample(std::move(table), row);
}

std::int64_t SessionHeartRateSample::elapsedMs() const {
  return table_ ? table_->elapsedMsAt(row_) : fields_->elapsedMs;
}

DateTime SessionHeartRateSample::timestamp() const { return table_ ? table_->timestampAt(row_) : fields_->timestamp; }

std::int64_t SessionHeartRateSample::heartRateBpm() const {
  return table_ ? table_->heartRateBpmAt(row_) : fields_->heartRateBpm;
}

std::optional<bool> SessionHeartRateSample::sensorContactDetected() const {
  return table_ ? table_->sensorContactDetectedAt(row_) : fields_->sensorContactDetected;
}

HeartRateSampleFields SessionHeartRateSample::fields() const {
  if (!table_) return *fields_;
  return {elapsedMs(), timestamp(), heartRateBpm(), sensorContactDetected()};
}

SessionHeartRateSample SessionHeartRateSample::copyWith(std::int64_t elapsedMs, DateTime timestamp) const {
  return SessionHeartRateSample({elapsedMs, timestamp, heartRateBpm(), sensorContactDetected()});
}

bool SessionHeartRateSample::operator==(const SessionHeartRateSample& other) const {
  if (table_ || other.table_) return table_ == other.table_ && row_ == other.row_;
  return fields_ == other.fields_ || *fields_ == *other.fields_;
}

std::size_t SessionHeartRateSample::hash() const {
  if (table_) return std::hash<const void*>()(table_.get()) * 31 + std::hash<std::size_t>()(row_);
  return std::hash<std::int64_t>()(fields_->elapsedMs) * 31 + std::hash<std::int64_t>()(fields_->heartRateBpm);
}

}  // namespace quorvane::samples
