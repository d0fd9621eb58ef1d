#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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

// One heart-rate sample, immutable: a stored record or a light view of one row
// of a HeartRateSampleTable. Cheap to copy.
class SessionHeartRateSample {
 public:
  explicit SessionHeartRateSample(HeartRateSampleFields fields)
      : fields_(std::make_shared<const HeartRateSampleFields>(std::move(fields))) {}

  static SessionHeartRateSample tableRow(std::shared_ptr<const HeartRateSampleTable> table, std::size_t row);

  std::int64_t elapsedMs() const;
  DateTime timestamp() const;
  std::int64_t heartRateBpm() const;
  std::optional<bool> sensorContactDetected() const;

  bool isTableRow() const { return static_cast<bool>(table_); }
  const std::shared_ptr<const HeartRateSampleTable>& table() const { return table_; }
  std::size_t rowIndex() const { return row_; }

  HeartRateSampleFields fields() const;

  // A stored sample at the given time with this sample's heart rate and contact.
  SessionHeartRateSample copyWith(std::int64_t elapsedMs, DateTime timestamp) const;

  bool isSameObject(const SessionHeartRateSample& other) const {
    return fields_ == other.fields_ && table_.get() == other.table_.get() && row_ == other.row_;
  }
  bool operator==(const SessionHeartRateSample& other) const;
  std::size_t hash() const;

 private:
  SessionHeartRateSample(std::shared_ptr<const HeartRateSampleTable> table, std::size_t row)
      : table_(std::move(table)), row_(row) {}

  std::shared_ptr<const HeartRateSampleFields> fields_;
  std::shared_ptr<const HeartRateSampleTable> table_;
  std::size_t row_ = 0;
};

}  // namespace quorvane::samples

template <>
struct std::hash<quorvane::samples::SessionHeartRateSample> {
  std::size_t operator()(const quorvane::samples::SessionHeartRateSample& sample) const { return sample.hash(); }
};
