/*
 * Instantiates the OBD table and implements what only it offers: reading the gear flag and device
 * capture time, finding gaps, and making copies with one column exchanged. Tables are immutable,
 * so both copying methods leave this one as it was. An extra column may be null, which stands for
 * a value absent in every row, so each accessor tests the pointer first.
 */
#include "core/features/samples/domain/obd_sample_table.h"

namespace quorvane::samples {

template class SampleTable<ObdSampleSchema>;
template class SampleTableRows<ObdSampleSchema>;

bool ObdSampleTableMembers::gearReportedAt(std::size_t row) const {
  const auto& column = table().extras().gearReported;
  // Comparing with an engaged true makes a null entry read false, just like a missing column.
  return column && (*column)[row] == std::optional<bool>(true);
}

std::optional<bool> ObdSampleTableMembers::deviceCapturedAtIsDeviceClockAt(std::size_t row) const {
  const auto& column = table().extras().deviceClock;
  if (!column) return std::nullopt;
  return (*column)[row];
}

std::optional<DateTime> ObdSampleTableMembers::deviceCapturedAtAt(std::size_t row) const {
  const ObdExtraColumns& extras = table().extras();
  if (!extras.deviceCaptureTimes) return std::nullopt;
  // Capture times are stored relative to the row's own timestamp, so decoding one needs that
  // timestamp as well.
  const auto micros = extras.deviceCaptureTimes->at(row, table().timestampMicrosAt(row));
  if (!micros) return std::nullopt;
  const bool isLocal = extras.deviceCaptureIsLocal && (*extras.deviceCaptureIsLocal)[row] == std::optional<bool>(true);
  return table_detail::utcOrLocal(*micros, isLocal);
}

bool ObdSampleTableMembers::isGapAt(std::size_t row) const {
  const auto& parts = table().parts();
  // The gear flag and device clock flag are not consulted: a row holding only those still counts
  // as a gap.
  if (parts.extras.deviceCaptureTimes && parts.extras.deviceCaptureTimes->hasValueAt(row)) return false;
  for (const auto& column : parts.doubles) {
    // Tests presence, not value, so a reading of 0 keeps the row from being a gap.
    if (column && (*column)[row]) return false;
  }
  for (const auto& column : parts.ints) {
    if (column && (*column)[row]) return false;
  }
  return true;
}

ObdSampleTable::Ptr ObdSampleTableMembers::withSelectedGear(SampleIntColumn::Ptr selectedGear) const {
  return table().withIntColumn(ObdIntChannel::selectedGear, std::move(selectedGear));
}

ObdSampleTable::Ptr ObdSampleTableMembers::withElapsedMs(SampleIntColumn::Ptr elapsedMs) const {
  if (!elapsedMs) throw std::invalid_argument("Every row needs an elapsed time; no column was given.");
  table_detail::checkLength(elapsedMs->rowCount(), table().rowCount());
  bool inOrder = true;
  for (std::size_t i = 1; i < elapsedMs->rowCount(); ++i) {
    // Equal neighbours keep the order: 0, 5, 5 passes, while 0, 5, 3 fails at the third row. A
    // null would count as 0.
    if ((*elapsedMs)[i].value_or(0) < (*elapsedMs)[i - 1].value_or(0)) {
      inOrder = false;
      break;
    }
  }
  ObdSampleTable::Parts p = table().parts();
  p.elapsedMs = std::move(elapsedMs);
  // The flag belongs to the old times, so it has to be replaced together with the column.
  p.isInReceiptOrder = inOrder;
  return ObdSampleTable::make(std::move(p));
}

void ObdSampleTableMembers::readExtras(const ObdSampleTable& table, std::size_t row, TelemetrySampleFields& f) {
  f.gearReported = table.gearReportedAt(row);
  f.deviceCapturedAtIsDeviceClock = table.deviceCapturedAtIsDeviceClockAt(row);
  f.deviceCapturedAt = table.deviceCapturedAtAt(row);
}

ObdExtraColumns ObdSampleTableMembers::sliceExtras(const ObdExtraColumns& extras, std::size_t start, std::size_t end) {
  using table_detail::sliced;
  return {sliced(extras.gearReported, start, end), sliced(extras.deviceClock, start, end),
          sliced(extras.deviceCaptureTimes, start, end), sliced(extras.deviceCaptureIsLocal, start, end)};
}

std::size_t ObdSampleTableMembers::extrasStorageBytes(const ObdExtraColumns& extras) {
  std::size_t bytes = 0;
  for (const auto* c : {&extras.gearReported, &extras.deviceClock, &extras.deviceCaptureIsLocal}) {
    bytes += *c ? (*c)->storageBytes() : 0;
  }
  if (extras.deviceCaptureTimes) bytes += extras.deviceCaptureTimes->storageBytes();
  return bytes;
}

}  // namespace quorvane::samples
