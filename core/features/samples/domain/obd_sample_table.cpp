#include "core/features/samples/domain/obd_sample_table.h"

namespace quorvane::samples {

ObdSampleTable::ObdSampleTable(Key, Parts parts) : parts_(std::move(parts)), rows_(this) {}

ObdSampleTable::Ptr ObdSampleTable::make(Parts parts) {
  return std::make_shared<const ObdSampleTable>(Key{}, std::move(parts));
}

TelemetrySampleListPtr ObdSampleTable::rows() const { return TelemetrySampleListPtr(shared_from_this(), &rows_); }

std::int64_t ObdSampleTable::timestampMicrosAt(std::size_t row) const {
  const std::int64_t reference = (*parts_.timestampAnchor)[row].value_or(0) * 1000;
  return parts_.timestamps->at(row, reference).value_or(reference);
}

DateTime ObdSampleTable::timestampAt(std::size_t row) const {
  const bool isLocal = parts_.timestampIsLocal && (*parts_.timestampIsLocal)[row].value_or(false);
  return table_detail::utcOrLocal(timestampMicrosAt(row), isLocal);
}

bool ObdSampleTable::gearReportedAt(std::size_t row) const {
  return parts_.gearReported && (*parts_.gearReported)[row] == std::optional<bool>(true);
}

std::optional<bool> ObdSampleTable::deviceCapturedAtIsDeviceClockAt(std::size_t row) const {
  if (!parts_.deviceClock) return std::nullopt;
  return (*parts_.deviceClock)[row];
}

std::optional<DateTime> ObdSampleTable::deviceCapturedAtAt(std::size_t row) const {
  if (!parts_.deviceCaptureTimes) return std::nullopt;
  const auto micros = parts_.deviceCaptureTimes->at(row, timestampMicrosAt(row));
  if (!micros) return std::nullopt;
  const bool isLocal = parts_.deviceCaptureIsLocal && (*parts_.deviceCaptureIsLocal)[row] == std::optional<bool>(true);
  return table_detail::utcOrLocal(*micros, isLocal);
}

bool ObdSampleTable::isGapAt(std::size_t row) const {
  if (parts_.deviceCaptureTimes && parts_.deviceCaptureTimes->hasValueAt(row)) return false;
  for (const auto& column : parts_.doubles) {
    if (column && (*column)[row]) return false;
  }
  for (const auto& column : parts_.ints) {
    if (column && (*column)[row]) return false;
  }
  return true;
}

TelemetrySampleFields ObdSampleTable::fieldsAt(std::size_t row) const {
  TelemetrySampleFields f;
  f.elapsedMs = elapsedMsAt(row);
  f.timestamp = timestampAt(row);
#define QUORVANE_READ_DOUBLE(name) f.name = doubleAt(ObdDoubleChannel::name, row);
#define QUORVANE_READ_INT(name) f.name = intAt(ObdIntChannel::name, row);
  QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_READ_DOUBLE)
  QUORVANE_OBD_INT_CHANNELS(QUORVANE_READ_INT)
#undef QUORVANE_READ_DOUBLE
#undef QUORVANE_READ_INT
  f.gearReported = gearReportedAt(row);
  f.deviceCapturedAtIsDeviceClock = deviceCapturedAtIsDeviceClockAt(row);
  f.deviceCapturedAt = deviceCapturedAtAt(row);
  return f;
}

std::size_t ObdSampleTable::lowerBoundElapsed(std::int64_t elapsedMs, std::size_t fromRow) const {
  return table_detail::lowerBoundElapsed(*parts_.elapsedMs, elapsedMs, fromRow);
}

std::optional<SampleRowRange> ObdSampleTable::rowRangeBetween(std::int64_t startMs, std::int64_t endMs) const {
  return table_detail::rowRangeBetween(*parts_.elapsedMs, parts_.isInReceiptOrder, startMs, endMs);
}

ObdSampleTable::Ptr ObdSampleTable::slice(std::size_t start, std::size_t end) const {
  using table_detail::sliced;
  table_detail::checkTableRange(start, end, parts_.rowCount);
  Parts p;
  p.rowCount = end - start;
  p.isInReceiptOrder = parts_.isInReceiptOrder;
  p.elapsedMs = parts_.elapsedMs->slice(start, end);
  p.timestamps = parts_.timestamps->slice(start, end);
  p.timestampAnchor =
      parts_.timestampAnchor == parts_.elapsedMs ? p.elapsedMs : parts_.timestampAnchor->slice(start, end);
  p.timestampIsLocal = sliced(parts_.timestampIsLocal, start, end);
  for (std::size_t i = 0; i < kObdDoubleChannelCount; ++i) p.doubles[i] = sliced(parts_.doubles[i], start, end);
  for (std::size_t i = 0; i < kObdIntChannelCount; ++i) p.ints[i] = sliced(parts_.ints[i], start, end);
  p.gearReported = sliced(parts_.gearReported, start, end);
  p.deviceClock = sliced(parts_.deviceClock, start, end);
  p.deviceCaptureTimes = sliced(parts_.deviceCaptureTimes, start, end);
  p.deviceCaptureIsLocal = sliced(parts_.deviceCaptureIsLocal, start, end);
  return make(std::move(p));
}

ObdSampleTable::Ptr ObdSampleTable::withSelectedGear(SampleIntColumn::Ptr selectedGear) const {
  table_detail::checkLength(selectedGear ? std::optional(selectedGear->rowCount()) : std::nullopt, parts_.rowCount);
  Parts p = parts_;
  p.ints[static_cast<std::size_t>(ObdIntChannel::selectedGear)] = std::move(selectedGear);
  return make(std::move(p));
}

ObdSampleTable::Ptr ObdSampleTable::withElapsedMs(SampleIntColumn::Ptr elapsedMs) const {
  if (!elapsedMs) throw std::invalid_argument("Every row needs an elapsed time; no column was given.");
  table_detail::checkLength(elapsedMs->rowCount(), parts_.rowCount);
  bool inOrder = true;
  for (std::size_t i = 1; i < elapsedMs->rowCount(); ++i) {
    if ((*elapsedMs)[i].value_or(0) < (*elapsedMs)[i - 1].value_or(0)) {
      inOrder = false;
      break;
    }
  }
  Parts p = parts_;
  p.elapsedMs = std::move(elapsedMs);
  p.isInReceiptOrder = inOrder;
  return make(std::move(p));
}

std::size_t ObdSampleTable::storageBytes() const {
  std::size_t bytes = parts_.elapsedMs->storageBytes() + parts_.timestamps->storageBytes();
  if (parts_.timestampAnchor != parts_.elapsedMs) bytes += parts_.timestampAnchor->storageBytes();
  for (const auto& c : parts_.doubles) bytes += c ? c->storageBytes() : 0;
  for (const auto& c : parts_.ints) bytes += c ? c->storageBytes() : 0;
  for (const auto* c :
       {&parts_.timestampIsLocal, &parts_.gearReported, &parts_.deviceClock, &parts_.deviceCaptureIsLocal}) {
    bytes += *c ? (*c)->storageBytes() : 0;
  }
  if (parts_.deviceCaptureTimes) bytes += parts_.deviceCaptureTimes->storageBytes();
  return bytes;
}

std::size_t ObdTableRows::size() const { return table_->rowCount(); }

SessionTelemetrySample ObdTableRows::operator[](std::size_t index) const {
  checkIndex(index, table_->rowCount());
  return SessionTelemetrySample::tableRow(table(), index);
}

std::shared_ptr<const ObdSampleTable> ObdTableRows::table() const { return table_->shared_from_this(); }

}  // namespace quorvane::samples
