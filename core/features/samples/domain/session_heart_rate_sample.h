#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_record.h"
#include "core/features/samples/domain/sample_table_fwd.h"
#include "core/platform/time/date_time.h"

namespace quorvane::samples {

struct HeartRateSampleFields {
  // On the session time axis.
  std::int64_t elapsedMs = 0;
  DateTime timestamp{};
  std::int64_t heartRateBpm = 0;
  std::optional<bool> sensorContactDetected{};

  bool operator==(const HeartRateSampleFields&) const = default;
};

extern template class SampleRecord<HeartRateSampleFields, HeartRateSampleTable>;

// One heart-rate sample, immutable: a stored record or a light view of one row
// of a HeartRateSampleTable. Cheap to copy.
class SessionHeartRateSample : public SampleRecord<HeartRateSampleFields, HeartRateSampleTable> {
 public:
  using SampleRecord::SampleRecord;

  static SessionHeartRateSample tableRow(std::shared_ptr<const HeartRateSampleTable> table, std::size_t row);

  std::int64_t heartRateBpm() const;
  std::optional<bool> sensorContactDetected() const;

  // A stored sample at the given time with this sample's heart rate and contact.
  SessionHeartRateSample copyWith(std::int64_t elapsedMs, DateTime timestamp) const;

 private:
  SessionHeartRateSample(std::shared_ptr<const HeartRateSampleTable> table, std::size_t row)
      : SampleRecord(std::move(table), row) {}
};

}  // namespace quorvane::samples

template <>
struct std::hash<quorvane::samples::SessionHeartRateSample> {
  std::size_t operator()(const quorvane::samples::SessionHeartRateSample& sample) const { return sample.hash(); }
};
