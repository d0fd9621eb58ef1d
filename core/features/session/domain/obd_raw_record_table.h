#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/obd/domain/canonical_vehicle_channel.h"
#include "core/features/obd/domain/polled_vehicle_channel.h"
#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_offset_column.h"

namespace quorvane::session {

// One channel's readings in record order, at most one per record.
struct ObdRawChannelReadings {
  samples::SampleIntColumn::Ptr recordIndexes;
  samples::SampleDoubleColumn::Ptr values;
  std::size_t readingCount = 0;

  std::int64_t recordAt(std::size_t reading) const { return *(*recordIndexes)[reading]; }
  double valueAt(std::size_t reading) const { return *(*values)[reading]; }
};

template <typename Channel>
using ObdRawReadingsByChannel = std::vector<std::pair<Channel, ObdRawChannelReadings>>;

class ObdRawRecordTable;

// One raw record seen as a row. Two rows are equal when they view the same record of the identical table.
class SessionObdRawSample {
 public:
  SessionObdRawSample(const ObdRawRecordTable& table, std::size_t index) : table_(&table), index_(index) {}

  std::int64_t elapsedMs() const;
  std::size_t index() const { return index_; }
  const ObdRawRecordTable& table() const { return *table_; }

  bool operator==(const SessionObdRawSample& other) const {
    return table_ == other.table_ && index_ == other.index_;
  }

 private:
  const ObdRawRecordTable* table_;
  std::size_t index_;
};

// The records as a read-only list: it offers no change, as a loaded table is never changed.
class ObdRawRecordRows {
 public:
  explicit ObdRawRecordRows(const ObdRawRecordTable& table) : table_(&table) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Throws std::out_of_range naming "index" outside the list.
  SessionObdRawSample operator[](std::size_t index) const;
  const ObdRawRecordTable& table() const { return *table_; }

 private:
  const ObdRawRecordTable* table_;
};

// Every vehicle reading of a session's raw record file, one record per line that carried at least one
// channel, in compact columns. Timestamps are stored against the session clock so they take a byte or two
// per record. Immutable once built; shared through Ptr.
class ObdRawRecordTable {
 public:
  using Ptr = std::shared_ptr<const ObdRawRecordTable>;

  struct Columns {
    samples::SampleIntColumn::Ptr elapsedMs;
    samples::SampleOffsetColumn::Ptr timestampUs;       // reference elapsedMs × 1000
    samples::SampleOffsetColumn::Ptr arrivalElapsedMs;  // reference elapsedMs
    samples::SampleOffsetColumn::Ptr deviceTimeUs;      // reference elapsedMs × 1000; null when no record has one
    samples::SampleIntColumn::Ptr deviceDroppedTotal;   // null when no record has one
    samples::SampleIntColumn::Ptr linkLostTotal;        // null when no record has one
  };

  ObdRawRecordTable(std::size_t recordCount, Columns columns,
                    ObdRawReadingsByChannel<CanonicalVehicleChannel> canonicalReadings,
                    ObdRawReadingsByChannel<PolledVehicleChannel> polledReadings)
      : recordCount_(recordCount),
        columns_(std::move(columns)),
        canonicalReadings_(std::move(canonicalReadings)),
        polledReadings_(std::move(polledReadings)) {}
  ObdRawRecordTable(const ObdRawRecordTable&) = delete;
  ObdRawRecordTable& operator=(const ObdRawRecordTable&) = delete;

  std::size_t recordCount() const { return recordCount_; }
  std::int64_t elapsedMsAt(std::size_t record) const { return *(*columns_.elapsedMs)[record]; }
  std::int64_t timestampUsAt(std::size_t record) const {
    return *columns_.timestampUs->at(record, elapsedMsAt(record) * 1000);
  }
  std::int64_t arrivalElapsedMsAt(std::size_t record) const {
    return *columns_.arrivalElapsedMs->at(record, elapsedMsAt(record));
  }
  std::optional<std::int64_t> deviceTimeUsAt(std::size_t record) const {
    if (!columns_.deviceTimeUs) return std::nullopt;
    return columns_.deviceTimeUs->at(record, elapsedMsAt(record) * 1000);
  }
  std::optional<std::int64_t> deviceDroppedTotalAt(std::size_t record) const {
    if (!columns_.deviceDroppedTotal) return std::nullopt;
    return (*columns_.deviceDroppedTotal)[record];
  }
  std::optional<std::int64_t> linkLostTotalAt(std::size_t record) const {
    if (!columns_.linkLostTotal) return std::nullopt;
    return (*columns_.linkLostTotal)[record];
  }

  const Columns& columns() const { return columns_; }
  // Only channels with at least one reading, in the order they were first met.
  const ObdRawReadingsByChannel<CanonicalVehicleChannel>& canonicalReadings() const { return canonicalReadings_; }
  const ObdRawReadingsByChannel<PolledVehicleChannel>& polledReadings() const { return polledReadings_; }

  ObdRawRecordRows rows() const { return ObdRawRecordRows(*this); }

 private:
  std::size_t recordCount_;
  Columns columns_;
  ObdRawReadingsByChannel<CanonicalVehicleChannel> canonicalReadings_;
  ObdRawReadingsByChannel<PolledVehicleChannel> polledReadings_;
};

}  // namespace quorvane::session
