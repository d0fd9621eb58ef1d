#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/obd_sample_channels.h"
#include "core/features/samples/domain/sample_bool_column.h"
#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/features/samples/domain/sample_offset_column.h"
#include "core/features/samples/domain/sample_table_support.h"
#include "core/features/samples/domain/session_telemetry_sample.h"

namespace quorvane::samples {

class ObdSampleTable;

using TelemetrySampleList = SampleList<SessionTelemetrySample>;
using TelemetrySampleListPtr = std::shared_ptr<TelemetrySampleList>;

// The read-only list over every row of an OBD table; owned by its table.
class ObdTableRows final : public ReadOnlySampleList<SessionTelemetrySample> {
 public:
  explicit ObdTableRows(const ObdSampleTable* table) : table_(table) {}

  std::size_t size() const override;
  SessionTelemetrySample operator[](std::size_t index) const override;

  std::shared_ptr<const ObdSampleTable> table() const;

 private:
  const ObdSampleTable* table_;
};

// A session's OBD samples as compact columns, built once by
// ObdSampleTableBuilder and never changed. Timestamps are stored against an
// anchor column of elapsed times, so new elapsed times (withElapsedMs) never
// move them. Always held through Ptr.
class ObdSampleTable : public std::enable_shared_from_this<ObdSampleTable> {
 public:
  using Ptr = std::shared_ptr<const ObdSampleTable>;
  using DoubleColumns = std::array<SampleDoubleColumn::Ptr, kObdDoubleChannelCount>;
  using IntColumns = std::array<SampleIntColumn::Ptr, kObdIntChannelCount>;

  struct Parts {
    std::size_t rowCount = 0;
    bool isInReceiptOrder = true;
    SampleIntColumn::Ptr elapsedMs;
    // Microseconds since the epoch against timestampAnchor × 1000.
    SampleOffsetColumn::Ptr timestamps;
    SampleIntColumn::Ptr timestampAnchor;
    SampleBoolColumn::Ptr timestampIsLocal;
    DoubleColumns doubles;
    IntColumns ints;
    SampleBoolColumn::Ptr gearReported;
    SampleBoolColumn::Ptr deviceClock;
    // Microseconds since the epoch against the row's own timestamp.
    SampleOffsetColumn::Ptr deviceCaptureTimes;
    SampleBoolColumn::Ptr deviceCaptureIsLocal;
  };

  static Ptr make(Parts parts);

  ObdSampleTable(const ObdSampleTable&) = delete;
  ObdSampleTable& operator=(const ObdSampleTable&) = delete;

  // The read-only list of every row; the same object at every call.
  TelemetrySampleListPtr rows() const;

  std::size_t rowCount() const { return parts_.rowCount; }
  bool isInReceiptOrder() const { return parts_.isInReceiptOrder; }
  const Parts& parts() const { return parts_; }

  std::int64_t elapsedMsAt(std::size_t row) const { return (*parts_.elapsedMs)[row].value_or(0); }
  std::int64_t timestampMicrosAt(std::size_t row) const;
  DateTime timestampAt(std::size_t row) const;
  std::optional<double> doubleAt(ObdDoubleChannel channel, std::size_t row) const {
    const auto& column = parts_.doubles[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  std::optional<std::int64_t> intAt(ObdIntChannel channel, std::size_t row) const {
    const auto& column = parts_.ints[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  // Never null: a row without the flag reads false.
  bool gearReportedAt(std::size_t row) const;
  std::optional<bool> deviceCapturedAtIsDeviceClockAt(std::size_t row) const;
  std::optional<DateTime> deviceCapturedAtAt(std::size_t row) const;
  bool isGapAt(std::size_t row) const;
  TelemetrySampleFields fieldsAt(std::size_t row) const;

  const SampleIntColumn::Ptr& elapsedMsColumn() const { return parts_.elapsedMs; }
  const SampleDoubleColumn::Ptr& doubleColumn(ObdDoubleChannel channel) const {
    return parts_.doubles[static_cast<std::size_t>(channel)];
  }
  const SampleIntColumn::Ptr& intColumn(ObdIntChannel channel) const {
    return parts_.ints[static_cast<std::size_t>(channel)];
  }

  std::size_t lowerBoundElapsed(std::int64_t elapsedMs, std::size_t fromRow = 0) const;
  std::optional<SampleRowRange> rowRangeBetween(std::int64_t startMs, std::int64_t endMs) const;
  Ptr slice(std::size_t start, std::size_t end) const;

  // A copy with another selected-gear column (null clears the channel).
  Ptr withSelectedGear(SampleIntColumn::Ptr selectedGear) const;
  // A copy on new elapsed times, every row holding one; timestamps and device
  // capture times stay where they were. Receipt order is measured afresh.
  Ptr withElapsedMs(SampleIntColumn::Ptr elapsedMs) const;

  std::size_t storageBytes() const;

 private:
  struct Key {};

 public:
  ObdSampleTable(Key, Parts parts);

 private:
  Parts parts_;
  mutable ObdTableRows rows_;
};

}  // namespace quorvane::samples
