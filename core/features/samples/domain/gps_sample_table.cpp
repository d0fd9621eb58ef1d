#include "core/features/samples/domain/gps_sample_table.h"

namespace quorvane::samples {

GpsSampleTable::GpsSampleTable(Key, Parts parts) : parts_(std::move(parts)), rows_(this) {}

GpsSampleTable::Ptr GpsSampleTable::make(Parts parts) {
  return std::make_shared<const GpsSampleTable>(Key{}, std::move(parts));
}

GpsSampleListPtr GpsSampleTable::rows() const {
  // Shares ownership of the table, so the list keeps its table alive.
  return GpsSampleListPtr(shared_from_this(), &rows_);
}

std::int64_t GpsSampleTable::timestampMicrosAt(std::size_t row) const {
  const std::int64_t reference = (*parts_.timestampAnchor)[row].value_or(0) * 1000;
  return parts_.timestamps->at(row, reference).value_or(reference);
}

DateTime GpsSampleTable::timestampAt(std::size_t row) const {
  const bool isLocal = parts_.timestampIsLocal && (*parts_.timestampIsLocal)[row].value_or(false);
  return table_detail::utcOrLocal(timestampMicrosAt(row), isLocal);
}

std::optional<bool> GpsSampleTable::isFreshPositionFixAt(std::size_t row) const {
  if (!parts_.freshPositionFix) return std::nullopt;
  return (*parts_.freshPositionFix)[row];
}

SampleCustomFields GpsSampleTable::customFieldsAt(std::size_t row) const {
  if (!parts_.customFields) return {};
  const auto it = parts_.customFields->find(row);
  if (it == parts_.customFields->end()) return {};
  return it->second;
}

std::int64_t GpsSampleTable::deliveryLagMsAt(std::size_t row) const {
  if (parts_.deliveryLagColumn) {
    if (const auto lag = (*parts_.deliveryLagColumn)[row]) return *lag;
  }
  return parts_.deliveryLagMs;
}

GpsSampleFields GpsSampleTable::fieldsAt(std::size_t row) const {
  using D = GpsDoubleChannel;
  using I = GpsIntChannel;
  GpsSampleFields f;
  f.elapsedMs = elapsedMsAt(row);
  f.timestamp = timestampAt(row);
  f.gpsWeekTimeMs = intAt(I::gpsWeekTimeMs, row);
  f.timeAccuracyNanoseconds = intAt(I::timeAccuracyNanoseconds, row);
  f.utcNanoseconds = intAt(I::utcNanoseconds, row);
  f.validityFlags = intAt(I::validityFlags, row);
  f.fixStatus = intAt(I::fixStatus, row);
  f.fixStatusFlags = intAt(I::fixStatusFlags, row);
  f.dateTimeFlags = intAt(I::dateTimeFlags, row);
  f.satelliteCount = intAt(I::satelliteCount, row);
  f.latitude = doubleAt(D::latitude, row);
  f.longitude = doubleAt(D::longitude, row);
  f.altitudeMetres = doubleAt(D::altitudeMetres, row);
  f.wgsAltitudeMetres = doubleAt(D::wgsAltitudeMetres, row);
  f.verticalAccuracyMetres = doubleAt(D::verticalAccuracyMetres, row);
  f.speedKph = doubleAt(D::speedKph, row);
  f.headingDegrees = doubleAt(D::headingDegrees, row);
  f.horizontalAccuracyMetres = doubleAt(D::horizontalAccuracyMetres, row);
  f.speedAccuracyKph = doubleAt(D::speedAccuracyKph, row);
  f.headingAccuracyDegrees = doubleAt(D::headingAccuracyDegrees, row);
  f.positionDilutionOfPrecision = doubleAt(D::positionDilutionOfPrecision, row);
  f.latLonFlags = intAt(I::latLonFlags, row);
  f.differentialCorrectionAge = intAt(I::differentialCorrectionAge, row);
  f.accelerationXMetresPerSecondSquared = doubleAt(D::accelerationXMetresPerSecondSquared, row);
  f.accelerationYMetresPerSecondSquared = doubleAt(D::accelerationYMetresPerSecondSquared, row);
  f.accelerationZMetresPerSecondSquared = doubleAt(D::accelerationZMetresPerSecondSquared, row);
  f.rotationRateXDegreesPerSecond = doubleAt(D::rotationRateXDegreesPerSecond, row);
  f.rotationRateYDegreesPerSecond = doubleAt(D::rotationRateYDegreesPerSecond, row);
  f.rotationRateZDegreesPerSecond = doubleAt(D::rotationRateZDegreesPerSecond, row);
  f.isFreshPositionFix = isFreshPositionFixAt(row);
  f.customFields = customFieldsAt(row);
  f.deliveryLagMs = deliveryLagMsAt(row);
  return f;
}

std::size_t GpsSampleTable::lowerBoundElapsed(std::int64_t elapsedMs, std::size_t fromRow) const {
  return table_detail::lowerBoundElapsed(*parts_.elapsedMs, elapsedMs, fromRow);
}

std::optional<SampleRowRange> GpsSampleTable::rowRangeBetween(std::int64_t startMs, std::int64_t endMs) const {
  return table_detail::rowRangeBetween(*parts_.elapsedMs, parts_.isInReceiptOrder, startMs, endMs);
}

GpsSampleTable::Ptr GpsSampleTable::slice(std::size_t start, std::size_t end) const {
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
  for (std::size_t i = 0; i < kDoubleColumnCount; ++i) p.doubles[i] = sliced(parts_.doubles[i], start, end);
  for (std::size_t i = 0; i < kIntColumnCount; ++i) p.ints[i] = sliced(parts_.ints[i], start, end);
  p.freshPositionFix = sliced(parts_.freshPositionFix, start, end);
  p.customFields = table_detail::sliceRowMap(parts_.customFields, start, end);
  p.deliveryLagMs = parts_.deliveryLagMs;
  p.deliveryLagColumn = sliced(parts_.deliveryLagColumn, start, end);
  p.sessionAxis = parts_.sessionAxis ? parts_.sessionAxis->slice(start, end) : nullptr;
  return make(std::move(p));
}

GpsSampleTable::Ptr GpsSampleTable::withDeliveryLag(std::int64_t lagMs) const {
  if (!parts_.deliveryLagColumn && parts_.deliveryLagMs == lagMs) return shared_from_this();
  Parts p = parts_;
  p.deliveryLagMs = lagMs;
  p.deliveryLagColumn = nullptr;
  return make(std::move(p));
}

GpsSampleTable::Ptr GpsSampleTable::withVelocity(SampleDoubleColumn::Ptr speedKph,
                                                 SampleDoubleColumn::Ptr headingDegrees) const {
  table_detail::checkLength(speedKph ? std::optional(speedKph->rowCount()) : std::nullopt, parts_.rowCount);
  table_detail::checkLength(headingDegrees ? std::optional(headingDegrees->rowCount()) : std::nullopt, parts_.rowCount);
  Parts p = parts_;
  p.doubles[static_cast<std::size_t>(GpsDoubleChannel::speedKph)] = std::move(speedKph);
  p.doubles[static_cast<std::size_t>(GpsDoubleChannel::headingDegrees)] = std::move(headingDegrees);
  return make(std::move(p));
}

GpsSampleTable::Ptr GpsSampleTable::withDerivedAcceleration(SampleDoubleColumn::Ptr accelerationX,
                                                            SampleDoubleColumn::Ptr accelerationY) const {
  table_detail::checkLength(accelerationX ? std::optional(accelerationX->rowCount()) : std::nullopt, parts_.rowCount);
  table_detail::checkLength(accelerationY ? std::optional(accelerationY->rowCount()) : std::nullopt, parts_.rowCount);
  Parts p = parts_;
  p.doubles[static_cast<std::size_t>(GpsDoubleChannel::accelerationXMetresPerSecondSquared)] = std::move(accelerationX);
  p.doubles[static_cast<std::size_t>(GpsDoubleChannel::accelerationYMetresPerSecondSquared)] = std::move(accelerationY);
  return make(std::move(p));
}

GpsSampleTable::Ptr GpsSampleTable::withSessionAxis(GpsSessionAxis::Ptr axis) const {
  table_detail::checkLength(axis ? std::optional(axis->rowCount()) : std::nullopt, parts_.rowCount);
  Parts p = parts_;
  p.sessionAxis = std::move(axis);
  return make(std::move(p));
}

std::size_t GpsSampleTable::storageBytes() const {
  std::size_t bytes = parts_.elapsedMs->storageBytes() + parts_.timestamps->storageBytes();
  if (parts_.timestampAnchor != parts_.elapsedMs) bytes += parts_.timestampAnchor->storageBytes();
  if (parts_.timestampIsLocal) bytes += parts_.timestampIsLocal->storageBytes();
  for (const auto& c : parts_.doubles) bytes += c ? c->storageBytes() : 0;
  for (const auto& c : parts_.ints) bytes += c ? c->storageBytes() : 0;
  if (parts_.freshPositionFix) bytes += parts_.freshPositionFix->storageBytes();
  if (parts_.deliveryLagColumn) bytes += parts_.deliveryLagColumn->storageBytes();
  return bytes;
}

// Row lists.

std::size_t GpsTableRows::size() const { return table_->rowCount(); }

SessionGpsSample GpsTableRows::operator[](std::size_t index) const {
  checkIndex(index, table_->rowCount());
  return SessionGpsSample::tableRow(table(), index);
}

std::shared_ptr<const GpsSampleTable> GpsTableRows::table() const { return table_->shared_from_this(); }

SessionGpsSample GpsTableRowSubset::operator[](std::size_t index) const {
  checkIndex(index, rowIndexes_.size());
  return SessionGpsSample::tableRow(table_, static_cast<std::size_t>(rowIndexes_[index]));
}

std::size_t GpsTableRowSubset::lowerBound(std::int64_t target, std::size_t from) const {
  std::size_t lo = from;
  std::size_t hi = rowIndexes_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (table_->elapsedMsAt(static_cast<std::size_t>(rowIndexes_[mid])) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<SampleRowRange> GpsTableRowSubset::rangeBetween(std::int64_t startMs, std::int64_t endMs) const {
  if (!table_->isInReceiptOrder()) return std::nullopt;
  const std::size_t start = lowerBound(startMs, 0);
  const std::size_t end = startMs < endMs ? lowerBound(endMs, start) : start;
  return SampleRowRange{start, end};
}

}  // namespace quorvane::samples
