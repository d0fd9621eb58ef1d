#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/obd_sample_channels.h"
#include "core/features/samples/domain/sample_table.h"
#include "core/features/samples/domain/session_telemetry_sample.h"

namespace quorvane::samples {

using TelemetrySampleList = SampleList<SessionTelemetrySample>;
using TelemetrySampleListPtr = std::shared_ptr<TelemetrySampleList>;

// The columns only an OBD table has.
struct ObdExtraColumns {
  SampleBoolColumn::Ptr gearReported;
  SampleBoolColumn::Ptr deviceClock;
  // Microseconds since the epoch against the row's own timestamp.
  SampleOffsetColumn::Ptr deviceCaptureTimes;
  SampleBoolColumn::Ptr deviceCaptureIsLocal;
};

class ObdExtraColumnsBuilder;

// The accessors and copies only an OBD table has; the base of ObdSampleTable.
class ObdSampleTableMembers {
 public:
  // Never null: a row without the flag reads false.
  bool gearReportedAt(std::size_t row) const;
  std::optional<bool> deviceCapturedAtIsDeviceClockAt(std::size_t row) const;
  std::optional<DateTime> deviceCapturedAtAt(std::size_t row) const;
  // True when the row has no device capture time and no channel value.
  bool isGapAt(std::size_t row) const;

  // A copy with another selected-gear column (null clears the channel).
  std::shared_ptr<const ObdSampleTable> withSelectedGear(SampleIntColumn::Ptr selectedGear) const;
  // A copy on new elapsed times, every row holding one; timestamps and device
  // capture times stay where they were. Receipt order is measured afresh.
  std::shared_ptr<const ObdSampleTable> withElapsedMs(SampleIntColumn::Ptr elapsedMs) const;

  static void readExtras(const ObdSampleTable& table, std::size_t row, TelemetrySampleFields& fields);
  static ObdExtraColumns sliceExtras(const ObdExtraColumns& extras, std::size_t start, std::size_t end);
  static std::size_t extrasStorageBytes(const ObdExtraColumns& extras);

 protected:
  ObdSampleTableMembers() = default;
  ~ObdSampleTableMembers() = default;

 private:
  const ObdSampleTable& table() const;
};

// A session's OBD samples: engine, pedal, temperature, pressure and tyre
// channels, the selected gear and the logging device's capture time.
struct ObdSampleSchema {
  using Fields = TelemetrySampleFields;
  using Record = SessionTelemetrySample;
  using DoubleChannel = ObdDoubleChannel;
  using IntChannel = ObdIntChannel;
  using Extras = ObdExtraColumns;
  using ExtrasBuilder = ObdExtraColumnsBuilder;
  using Members = ObdSampleTableMembers;

#define QUORVANE_OBD_FIELD_OF(name) &TelemetrySampleFields::name,
  static constexpr std::array<std::optional<double> TelemetrySampleFields::*, kObdDoubleChannelCount> kDoubleChannels =
      {QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_OBD_FIELD_OF)};
  static constexpr std::array<std::optional<std::int64_t> TelemetrySampleFields::*, kObdIntChannelCount> kIntChannels =
      {QUORVANE_OBD_INT_CHANNELS(QUORVANE_OBD_FIELD_OF)};
#undef QUORVANE_OBD_FIELD_OF
};

extern template class SampleTable<ObdSampleSchema>;
extern template class SampleTableRows<ObdSampleSchema>;

inline const ObdSampleTable& ObdSampleTableMembers::table() const { return static_cast<const ObdSampleTable&>(*this); }

}  // namespace quorvane::samples
