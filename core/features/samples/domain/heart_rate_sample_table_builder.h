/*
 * Collects the heart-rate extras row by row in two column builders, which advance together so that
 * one row index fits both, and then turns them into columns.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/sample_table_builder.h"

namespace quorvane::samples {

// Fills the columns only a heart-rate table has.
class HeartRateExtraColumnsBuilder {
 public:
  explicit HeartRateExtraColumnsBuilder(std::size_t capacityHint)
      : heartRateBpm_(capacityHint), sensorContact_(capacityHint) {}

  void add(const HeartRateSampleFields& row, std::int64_t, std::size_t) {
    heartRateBpm_.add(row.heartRateBpm);
    sensorContact_.add(row.sensorContactDetected);
  }

  HeartRateExtraColumns build() {
    HeartRateExtraColumns extras{heartRateBpm_.build(), sensorContact_.build()};
    // Readers dereference the rate column without a check, so a null result gives way to an empty
    // column; a null contact column may stay, and reads as unknown.
    if (!extras.heartRateBpm) extras.heartRateBpm = SampleIntColumn::empty();
    return extras;
  }

 private:
  SampleIntColumnBuilder heartRateBpm_;
  SampleBoolColumnBuilder sensorContact_;
};

extern template class SampleTableBuilder<HeartRateSampleSchema>;

}  // namespace quorvane::samples
