#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/samples/domain/sample_table_builder.h"

namespace quorvane::samples {

// Fills the columns only an OBD table has. A table in which no gear was
// reported keeps no gear-reported column.
class ObdExtraColumnsBuilder {
 public:
  explicit ObdExtraColumnsBuilder(std::size_t capacityHint)
      : gearReported_(capacityHint),
        deviceClock_(capacityHint),
        deviceCaptureTimes_(capacityHint),
        deviceCaptureIsLocal_(capacityHint) {}

  void add(const TelemetrySampleFields& row, std::int64_t timestampMicros, std::size_t rowIndex) {
    addColumns(row.gearReported, row.deviceCapturedAtIsDeviceClock, row.deviceCapturedAt, timestampMicros,
               rowIndex);
  }

  // One row's values of these columns, for column-direct filling.
  void addColumns(std::optional<bool> gearReported, std::optional<bool> deviceCapturedAtIsDeviceClock,
                  const std::optional<DateTime>& deviceCapturedAt, std::int64_t timestampMicros, std::size_t) {
    gearReported_.add(gearReported.value_or(false) ? std::optional<bool>(true) : std::nullopt);
    deviceClock_.add(deviceCapturedAtIsDeviceClock);
    if (deviceCapturedAt) {
      deviceCaptureTimes_.add(deviceCapturedAt->microsecondsSinceEpoch(), timestampMicros);
      deviceCaptureIsLocal_.add(deviceCapturedAt->isUtc() ? std::nullopt : std::optional<bool>(true));
    } else {
      deviceCaptureTimes_.add(std::nullopt, timestampMicros);
      deviceCaptureIsLocal_.add(std::nullopt);
    }
  }

  // The extra columns of `rows` rows of a built table, placed after the rows this builder holds.
  void append(const ObdExtraColumns& extras, std::size_t, std::size_t rows) {
    gearReported_.append(extras.gearReported.get(), rows);
    deviceClock_.append(extras.deviceClock.get(), rows);
    deviceCaptureTimes_.append(extras.deviceCaptureTimes.get(), rows);
    deviceCaptureIsLocal_.append(extras.deviceCaptureIsLocal.get(), rows);
  }

  ObdExtraColumns build() {
    return {gearReported_.build(), deviceClock_.build(), deviceCaptureTimes_.build(), deviceCaptureIsLocal_.build()};
  }

 private:
  SampleBoolColumnBuilder gearReported_;
  SampleBoolColumnBuilder deviceClock_;
  SampleOffsetColumnBuilder deviceCaptureTimes_;
  SampleBoolColumnBuilder deviceCaptureIsLocal_;
};

extern template class SampleTableBuilder<ObdSampleSchema>;

}  // namespace quorvane::samples
