/*
 * Holds the single instantiation of the heart-rate table and its row list, and the hooks that
 * read, slice and size the two extra columns.
 */
#include "core/features/samples/domain/heart_rate_sample_table.h"

namespace quorvane::samples {

template class SampleTable<HeartRateSampleSchema>;
template class SampleTableRows<HeartRateSampleSchema>;

void HeartRateSampleTableMembers::readExtras(const HeartRateSampleTable& table, std::size_t row,
                                             HeartRateSampleFields& f) {
  f.heartRateBpm = table.heartRateBpmAt(row);
  f.sensorContactDetected = table.sensorContactDetectedAt(row);
}

HeartRateExtraColumns HeartRateSampleTableMembers::sliceExtras(const HeartRateExtraColumns& extras, std::size_t start,
                                                               std::size_t end) {
  // The rate column is dereferenced unchecked, so it must never be null; the contact column may be
  // null and goes through the helper instead.
  return {extras.heartRateBpm->slice(start, end), table_detail::sliced(extras.sensorContact, start, end)};
}

std::size_t HeartRateSampleTableMembers::extrasStorageBytes(const HeartRateExtraColumns& extras) {
  return extras.heartRateBpm->storageBytes() + (extras.sensorContact ? extras.sensorContact->storageBytes() : 0);
}

}  // namespace quorvane::samples
