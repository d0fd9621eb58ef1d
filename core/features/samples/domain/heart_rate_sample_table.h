#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_bool_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/features/samples/domain/sample_offset_column.h"
#include "core/features/samples/domain/session_heart_rate_sample.h"

namespace quorvane::samples {

class HeartRateSampleTable;

using HeartRateSampleList = SampleList<SessionHeartRateSample>;
using HeartRateSampleListPtr = std::shared_ptr<HeartRateSampleList>;

// The read-only list over every row of a heart-rate table; owned by its table.
class HeartRateTableRows final : public ReadOnlySampleList<SessionHeartRateSample> {
 public:
  explicit HeartRateTableRows(const HeartRateSampleTable* table) : table_(table) {}

  std::size_t size() const override;
  SessionHeartRateSample operator[](std::size_t index) const override;

 private:
  const HeartRateSampleTable* table_;
};

// A session's heart-rate samples as compact columns; built once by
// HeartRateSampleTableBuilder and never changed. Always held through Ptr.
class HeartRateSampleTable : public std::enable_shared_from_this<HeartRateSampleTable> {
 public:
  using Ptr = std::shared_ptr<const HeartRateSampleTable>;

  struct Parts {
    std::size_t rowCount = 0;
    SampleIntColumn::Ptr elapsedMs;
    SampleIntColumn::Ptr heartRateBpm;
    SampleBoolColumn::Ptr sensorContact;
    // Microseconds since the epoch against elapsedMs × 1000, so the row views
    // can answer their timestamp.
    SampleOffsetColumn::Ptr timestamps;
    SampleBoolColumn::Ptr timestampIsLocal;
  };

  static Ptr make(Parts parts);

  HeartRateSampleTable(const HeartRateSampleTable&) = delete;
  HeartRateSampleTable& operator=(const HeartRateSampleTable&) = delete;

  // The read-only list of every row; the same object at every call.
  HeartRateSampleListPtr rows() const;

  std::size_t rowCount() const { return parts_.rowCount; }
  const Parts& parts() const { return parts_; }

  std::int64_t elapsedMsAt(std::size_t row) const { return (*parts_.elapsedMs)[row].value_or(0); }
  std::int64_t heartRateBpmAt(std::size_t row) const { return (*parts_.heartRateBpm)[row].value_or(0); }
  std::optional<bool> sensorContactDetectedAt(std::size_t row) const {
    if (!parts_.sensorContact) return std::nullopt;
    return (*parts_.sensorContact)[row];
  }
  DateTime timestampAt(std::size_t row) const;

  std::size_t storageBytes() const;

 private:
  struct Key {};

 public:
  HeartRateSampleTable(Key, Parts parts);

 private:
  Parts parts_;
  mutable HeartRateTableRows rows_;
};

}  // namespace quorvane::samples
