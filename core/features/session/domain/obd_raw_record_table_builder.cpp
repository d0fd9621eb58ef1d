/*
 * Feeds each record's clocks and readings into column builders and finally freezes them into a
 * table. Clock entries line up by record index, while channel readings carry their index with
 * them, so a channel costs nothing for records that lack it.
 */
#include "core/features/session/domain/obd_raw_record_table_builder.h"

#include <algorithm>

namespace quorvane::session {

ObdRawRecordTableBuilder::ObdRawRecordTableBuilder(std::size_t capacityHint)
    : elapsedMs_(std::max<std::size_t>(capacityHint, 16)),
      timestampUs_(std::max<std::size_t>(capacityHint, 16)),
      arrivalElapsedMs_(std::max<std::size_t>(capacityHint, 16)),
      deviceTimeUs_(std::max<std::size_t>(capacityHint, 16)),
      deviceDroppedTotal_(std::max<std::size_t>(capacityHint, 16)),
      linkLostTotal_(std::max<std::size_t>(capacityHint, 16)) {}

// Each reference is in its column's own unit: for elapsedMs 1500 the two microsecond columns use
// 1,500,000 and the arrival column 1500. The table passes the same references when reading, so
// both sides must change together.
void ObdRawRecordTableBuilder::startRecord(const ObdRawRecordStart& record) {
  elapsedMs_.add(record.elapsedMs);
  timestampUs_.add(record.timestampUs, record.elapsedMs * 1000);
  arrivalElapsedMs_.add(record.arrivalElapsedMs, record.elapsedMs);
  // Absent values are added too, which keeps one entry per record in each column.
  deviceTimeUs_.add(record.deviceTimeUs, record.elapsedMs * 1000);
  deviceDroppedTotal_.add(record.deviceDroppedTotal);
  linkLostTotal_.add(record.linkLostTotal);
}

void ObdRawRecordTableBuilder::set(CanonicalVehicleChannel channel, double value) {
  auto& builder = canonical_[static_cast<std::size_t>(channel)];
  if (!builder) {
    builder.emplace();
    // Listed together with the creation of its builder, so build can dereference the builder of
    // each listed channel unchecked.
    canonicalOrder_.push_back(channel);
  }
  builder->set(static_cast<std::int64_t>(recordIndex_), value);
}

void ObdRawRecordTableBuilder::set(PolledVehicleChannel channel, double value) {
  auto& builder = polled_[static_cast<std::size_t>(channel)];
  if (!builder) {
    builder.emplace();
    polledOrder_.push_back(channel);
  }
  builder->set(static_cast<std::int64_t>(recordIndex_), value);
}

ObdRawChannelReadings ObdRawRecordTableBuilder::ReadingsBuilder::build() {
  // The newest reading is still pending, as set stores one only when a later record arrives.
  // Flushing first also gets it into count_.
  flush();
  pendingRecord_ = -1;
  return {recordIndexes_.build(), values_.build(), count_};
}

ObdRawRecordTable::Ptr ObdRawRecordTableBuilder::build() {
  const std::size_t count = recordIndex_;
  ObdRawRecordTable::Columns columns;
  columns.elapsedMs = elapsedMs_.build();
  // The table dereferences the first three columns unchecked, so a null is replaced here. The
  // other three may stay null, which the table reads as no value.
  if (!columns.elapsedMs) columns.elapsedMs = samples::SampleIntColumn::empty();
  columns.timestampUs = timestampUs_.build();
  if (!columns.timestampUs) columns.timestampUs = samples::SampleOffsetColumn::empty();
  columns.arrivalElapsedMs = arrivalElapsedMs_.build();
  if (!columns.arrivalElapsedMs) columns.arrivalElapsedMs = samples::SampleOffsetColumn::empty();
  columns.deviceTimeUs = deviceTimeUs_.build();
  columns.deviceDroppedTotal = deviceDroppedTotal_.build();
  columns.linkLostTotal = linkLostTotal_.build();

  ObdRawReadingsByChannel<CanonicalVehicleChannel> canonical;
  for (CanonicalVehicleChannel channel : canonicalOrder_) {
    canonical.emplace_back(channel, canonical_[static_cast<std::size_t>(channel)]->build());
  }
  ObdRawReadingsByChannel<PolledVehicleChannel> polled;
  for (PolledVehicleChannel channel : polledOrder_) {
    polled.emplace_back(channel, polled_[static_cast<std::size_t>(channel)]->build());
  }
  return std::make_shared<const ObdRawRecordTable>(count, std::move(columns), std::move(canonical),
                                                   std::move(polled));
}

}  // namespace quorvane::session
