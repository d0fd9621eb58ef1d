#include "core/features/samples/domain/obd_sample_table_builder.h"

#include <utility>

#include "core/features/samples/domain/column_builder_array.h"

namespace quorvane::samples {

ObdSampleTableBuilder::ObdSampleTableBuilder(std::size_t capacityHint)
    : elapsedMs_(capacityHint),
      timestamps_(capacityHint),
      timestampIsLocal_(capacityHint),
      doubles_(makeColumnBuilders<SampleDoubleColumnBuilder, kObdDoubleChannelCount>(
          capacityHint, std::make_index_sequence<kObdDoubleChannelCount>())),
      ints_(makeColumnBuilders<SampleIntColumnBuilder, kObdIntChannelCount>(
          capacityHint, std::make_index_sequence<kObdIntChannelCount>())),
      gearReported_(capacityHint),
      deviceClock_(capacityHint),
      deviceCaptureTimes_(capacityHint),
      deviceCaptureIsLocal_(capacityHint) {}

void ObdSampleTableBuilder::add(const ObdSampleRow& row) {
  if (lastElapsedMs_ && row.elapsedMs < *lastElapsedMs_) isInReceiptOrder_ = false;
  lastElapsedMs_ = row.elapsedMs;
  elapsedMs_.add(row.elapsedMs);
  timestamps_.add(row.timestampMicros, row.elapsedMs * 1000);
  timestampIsLocal_.add(row.timestampIsUtc ? std::nullopt : std::optional<bool>(true));

  std::size_t entry = 0;
#define QUORVANE_ADD_DOUBLE(name) doubles_[entry++].add(row.name);
  QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_ADD_DOUBLE)
#undef QUORVANE_ADD_DOUBLE
  entry = 0;
#define QUORVANE_ADD_INT(name) ints_[entry++].add(row.name);
  QUORVANE_OBD_INT_CHANNELS(QUORVANE_ADD_INT)
#undef QUORVANE_ADD_INT

  gearReported_.add(row.gearReported ? std::optional<bool>(true) : std::nullopt);
  deviceClock_.add(row.deviceCapturedAtIsDeviceClock);
  deviceCaptureTimes_.add(row.deviceCapturedAtMicros, row.timestampMicros);
  deviceCaptureIsLocal_.add(row.deviceCapturedAtMicros && !row.deviceCapturedAtIsUtc ? std::optional<bool>(true)
                                                                                     : std::nullopt);
  ++rowCount_;
}

void ObdSampleTableBuilder::addSample(const SessionTelemetrySample& sample) {
  const TelemetrySampleFields f = sample.fields();
  ObdSampleRow row;
  row.elapsedMs = f.elapsedMs;
  row.timestampMicros = f.timestamp.microsecondsSinceEpoch();
  row.timestampIsUtc = f.timestamp.isUtc();
#define QUORVANE_COPY_CHANNEL(name) row.name = f.name;
  QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_COPY_CHANNEL)
  QUORVANE_OBD_INT_CHANNELS(QUORVANE_COPY_CHANNEL)
#undef QUORVANE_COPY_CHANNEL
  row.gearReported = f.gearReported.value_or(false);
  row.deviceCapturedAtIsDeviceClock = f.deviceCapturedAtIsDeviceClock;
  if (f.deviceCapturedAt) {
    row.deviceCapturedAtMicros = f.deviceCapturedAt->microsecondsSinceEpoch();
    row.deviceCapturedAtIsUtc = f.deviceCapturedAt->isUtc();
  }
  add(row);
}

ObdSampleTable::Ptr ObdSampleTableBuilder::build() {
  ObdSampleTable::Parts p;
  p.rowCount = rowCount_;
  p.isInReceiptOrder = isInReceiptOrder_;
  p.elapsedMs = elapsedMs_.build();
  if (!p.elapsedMs) p.elapsedMs = SampleIntColumn::empty();
  p.timestamps = timestamps_.build();
  if (!p.timestamps) p.timestamps = SampleOffsetColumn::empty();
  p.timestampAnchor = p.elapsedMs;
  p.timestampIsLocal = timestampIsLocal_.build();
  for (std::size_t i = 0; i < kObdDoubleChannelCount; ++i) p.doubles[i] = doubles_[i].build();
  for (std::size_t i = 0; i < kObdIntChannelCount; ++i) p.ints[i] = ints_[i].build();
  p.gearReported = gearReported_.build();
  p.deviceClock = deviceClock_.build();
  p.deviceCaptureTimes = deviceCaptureTimes_.build();
  p.deviceCaptureIsLocal = deviceCaptureIsLocal_.build();
  return ObdSampleTable::make(std::move(p));
}

}  // namespace quorvane::samples
