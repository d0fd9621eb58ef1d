/*
 * Gathers raw vehicle records into growing columns and hands them over as one table. Clocks and
 * counters get an entry per record, while a channel gets its own sparse list, begun when it is
 * first set. The running record index ties the two together and moves on only when a record is
 * closed.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"
#include "core/features/session/domain/obd_raw_record_table.h"

namespace quorvane::session {

// The identity and clocks of one raw record.
struct ObdRawRecordStart {
  std::int64_t arrivalElapsedMs = 0;
  std::optional<std::int64_t> deviceDroppedTotal{};
  std::optional<std::int64_t> deviceTimeUs{};
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> linkLostTotal{};
  std::int64_t timestampUs = 0;
};

// Fills an ObdRawRecordTable record by record: startRecord, any number of readings, endRecord; then build
// once. Within one record the last value set for a channel wins.
class ObdRawRecordTableBuilder {
 public:
  explicit ObdRawRecordTableBuilder(std::size_t capacityHint = 0);

  void startRecord(const ObdRawRecordStart& record);
  void set(CanonicalVehicleChannel channel, double value);
  void set(PolledVehicleChannel channel, double value);
  // Closes the current record and gives its index.
  std::size_t endRecord() { return recordIndex_++; }

  ObdRawRecordTable::Ptr build();

 private:
  // Holds the newest reading back until a different record sets the channel, so a repeat within
  // one record overwrites it instead of adding an entry.
  class ReadingsBuilder {
   public:
    ReadingsBuilder() : recordIndexes_(1024), values_(1024) {}
    void set(std::int64_t record, double value) {
      // With set(7, 1.0), set(7, 2.0), set(8, 3.0), the last call stores 2.0 for record 7 and
      // leaves record 8 pending.
      if (record != pendingRecord_) {
        flush();
        pendingRecord_ = record;
      }
      pendingValue_ = value;
    }
    ObdRawChannelReadings build();

   private:
    void flush() {
      if (pendingRecord_ < 0) return;
      recordIndexes_.add(pendingRecord_);
      values_.add(pendingValue_);
      ++count_;
    }
    samples::SampleIntColumnBuilder recordIndexes_;
    samples::SampleDoubleColumnBuilder values_;
    // Record indexes start at 0, so -1 can mark that nothing is pending.
    std::int64_t pendingRecord_ = -1;
    double pendingValue_ = 0.0;
    std::size_t count_ = 0;
  };

  samples::SampleIntColumnBuilder elapsedMs_;
  samples::SampleOffsetColumnBuilder timestampUs_;
  samples::SampleOffsetColumnBuilder arrivalElapsedMs_;
  samples::SampleOffsetColumnBuilder deviceTimeUs_;
  samples::SampleIntColumnBuilder deviceDroppedTotal_;
  samples::SampleIntColumnBuilder linkLostTotal_;
  std::array<std::optional<ReadingsBuilder>, kCanonicalVehicleChannelCount> canonical_;
  // Indexed by the enum value, which must stay below 3.
  std::array<std::optional<ReadingsBuilder>, 3> polled_;
  std::vector<CanonicalVehicleChannel> canonicalOrder_;
  std::vector<PolledVehicleChannel> polledOrder_;
  // Index of the open record; after endRecord it equals the number of closed records.
  std::size_t recordIndex_ = 0;
};

}  // namespace quorvane::session
