#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"

namespace quorvane::samples {

// One row handed to HeartRateSampleTableBuilder::add.
struct HeartRateSampleRow {
  std::int64_t elapsedMs = 0;
  // Microseconds since the epoch.
  std::int64_t timestampMicros = 0;
  bool timestampIsUtc = true;
  std::int64_t heartRateBpm = 0;
  std::optional<bool> sensorContactDetected{};
};

// Fills a HeartRateSampleTable row by row; a builder makes one table.
class HeartRateSampleTableBuilder {
 public:
  explicit HeartRateSampleTableBuilder(std::size_t capacityHint = 0)
      : elapsedMs_(capacityHint),
        heartRateBpm_(capacityHint),
        sensorContact_(capacityHint),
        timestamps_(capacityHint),
        timestampIsLocal_(capacityHint) {}

  void add(const HeartRateSampleRow& row);
  void addSample(const SessionHeartRateSample& sample);
  HeartRateSampleTable::Ptr build();

  std::size_t rowCount() const { return rowCount_; }

 private:
  SampleIntColumnBuilder elapsedMs_;
  SampleIntColumnBuilder heartRateBpm_;
  SampleBoolColumnBuilder sensorContact_;
  SampleOffsetColumnBuilder timestamps_;
  SampleBoolColumnBuilder timestampIsLocal_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
