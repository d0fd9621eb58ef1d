#include "core/features/samples/domain/heart_rate_sample_table.h"

#include "core/features/samples/domain/sample_table_support.h"

namespace quorvane::samples {

HeartRateSampleTable::HeartRateSampleTable(Key, Parts parts) : parts_(std::move(parts)), rows_(this) {}

HeartRateSampleTable::Ptr HeartRateSampleTable::make(Parts parts) {
  return std::make_shared<const HeartRateSampleTable>(Key{}, std::move(parts));
}

HeartRateSampleListPtr HeartRateSampleTable::rows() const { return HeartRateSampleListPtr(shared_from_this(), &rows_); }

DateTime HeartRateSampleTable::timestampAt(std::size_t row) const {
  const std::int64_t reference = elapsedMsAt(row) * 1000;
  const std::int64_t micros = parts_.timestamps->at(row, reference).value_or(reference);
  const bool isLocal = parts_.timestampIsLocal && (*parts_.timestampIsLocal)[row].value_or(false);
  return table_detail::utcOrLocal(micros, isLocal);
}

std::size_t HeartRateSampleTable::storageBytes() const {
  std::size_t bytes =
      parts_.elapsedMs->storageBytes() + parts_.heartRateBpm->storageBytes() + parts_.timestamps->storageBytes();
  if (parts_.sensorContact) bytes += parts_.sensorContact->storageBytes();
  if (parts_.timestampIsLocal) bytes += parts_.timestampIsLocal->storageBytes();
  return bytes;
}

std::size_t HeartRateTableRows::size() const { return table_->rowCount(); }

SessionHeartRateSample HeartRateTableRows::operator[](std::size_t index) const {
  checkIndex(index, table_->rowCount());
  return SessionHeartRateSample::tableRow(table_->shared_from_this(), index);
}

}  // namespace quorvane::samples
