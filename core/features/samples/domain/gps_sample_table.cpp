/*
 * Reads the columns that only a GPS table carries and derives changed tables from an existing one.
 * A derived table starts from a copy of the current extras or replaces named channels, so whatever
 * is not mentioned carries over and the source table stays as it was. Row subsets translate each
 * list position through their stored row indexes, both for reading a sample and for searching by
 * elapsed time.
 */
#include "core/features/samples/domain/gps_sample_table.h"

namespace quorvane::samples {

// The header declares both instantiations extern, so other units that include it link to the code
// generated here.
template class SampleTable<GpsSampleSchema>;
template class SampleTableRows<GpsSampleSchema>;

// Empty both when the table has no such column and when this row's cell has no value.
std::optional<bool> GpsSampleTableMembers::isFreshPositionFixAt(std::size_t row) const {
  const auto& column = table().extras().freshPositionFix;
  if (!column) return std::nullopt;
  return (*column)[row];
}

SampleCustomFields GpsSampleTableMembers::customFieldsAt(std::size_t row) const {
  const auto& fields = table().extras().customFields;
  if (!fields) return {};
  const auto it = fields->find(row);
  if (it == fields->end()) return {};
  return it->second;
}

// A row's own lag wins over the table's: with a table lag of 20, a cell holding 35 reads 35 and an
// empty cell reads 20.
std::int64_t GpsSampleTableMembers::deliveryLagMsAt(std::size_t row) const {
  const GpsExtraColumns& extras = table().extras();
  if (extras.deliveryLagColumn) {
    if (const auto lag = (*extras.deliveryLagColumn)[row]) return *lag;
  }
  return extras.deliveryLagMs;
}

GpsSampleTable::Ptr GpsSampleTableMembers::withDeliveryLag(std::int64_t lagMs) const {
  const GpsExtraColumns& extras = table().extras();
  // An equal shared lag is not enough to return this table, because a per-row column could still
  // hold other values.
  if (!extras.deliveryLagColumn && extras.deliveryLagMs == lagMs) return table().shared_from_this();
  GpsExtraColumns changed = extras;
  changed.deliveryLagMs = lagMs;
  // The column must go, since deliveryLagMsAt would otherwise prefer its cells to the new lag.
  changed.deliveryLagColumn = nullptr;
  return table().withExtras(std::move(changed));
}

GpsSampleTable::Ptr GpsSampleTableMembers::withVelocity(SampleDoubleColumn::Ptr speedKph,
                                                        SampleDoubleColumn::Ptr headingDegrees) const {
  return table().withDoubleColumns({{GpsDoubleChannel::speedKph, std::move(speedKph)},
                                    {GpsDoubleChannel::headingDegrees, std::move(headingDegrees)}});
}

GpsSampleTable::Ptr GpsSampleTableMembers::withDerivedAcceleration(SampleDoubleColumn::Ptr accelerationX,
                                                                   SampleDoubleColumn::Ptr accelerationY) const {
  return table().withDoubleColumns({{GpsDoubleChannel::accelerationXMetresPerSecondSquared, std::move(accelerationX)},
                                    {GpsDoubleChannel::accelerationYMetresPerSecondSquared, std::move(accelerationY)}});
}

GpsSampleTable::Ptr GpsSampleTableMembers::withSessionAxis(GpsSessionAxis::Ptr axis) const {
  // A null axis has no length to compare and clears the current one.
  table_detail::checkLength(axis ? std::optional(axis->rowCount()) : std::nullopt, table().rowCount());
  GpsExtraColumns changed = table().extras();
  changed.sessionAxis = std::move(axis);
  return table().withExtras(std::move(changed));
}

// Goes through the row accessors, so the record gets the lag with its fallback already applied.
void GpsSampleTableMembers::readExtras(const GpsSampleTable& table, std::size_t row, GpsSampleFields& f) {
  f.isFreshPositionFix = table.isFreshPositionFixAt(row);
  f.customFields = table.customFieldsAt(row);
  f.deliveryLagMs = table.deliveryLagMsAt(row);
}

GpsExtraColumns GpsSampleTableMembers::sliceExtras(const GpsExtraColumns& extras, std::size_t start, std::size_t end) {
  using table_detail::sliced;
  GpsExtraColumns p;
  p.freshPositionFix = sliced(extras.freshPositionFix, start, end);
  p.customFields = table_detail::sliceRowMap(extras.customFields, start, end);
  // Kept even beside a sliced lag column, whose empty cells still fall back to it.
  p.deliveryLagMs = extras.deliveryLagMs;
  p.deliveryLagColumn = sliced(extras.deliveryLagColumn, start, end);
  p.sessionAxis = extras.sessionAxis ? extras.sessionAxis->slice(start, end) : nullptr;
  return p;
}

// Counts these two columns only; custom fields and the session axis add nothing to the figure.
std::size_t GpsSampleTableMembers::extrasStorageBytes(const GpsExtraColumns& extras) {
  std::size_t bytes = 0;
  if (extras.freshPositionFix) bytes += extras.freshPositionFix->storageBytes();
  if (extras.deliveryLagColumn) bytes += extras.deliveryLagColumn->storageBytes();
  return bytes;
}

// Subsets of a table's rows.

SessionGpsSample GpsTableRowSubset::operator[](std::size_t index) const {
  checkIndex(index, rowIndexes_.size());
  return SessionGpsSample::tableRow(table_, static_cast<std::size_t>(rowIndexes_[index]));
}

// Finds the first subset position whose row has reached the target, or the size if none has. For
// rows at 100, 250 and 400 ms, a target of 250 gives position 1 and a target of 401 gives 3. The
// result is meaningful only when elapsed times do not decrease along the subset.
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
  // The end search begins at start, so the range cannot turn negative; a reversed or empty span
  // gives an empty range.
  const std::size_t end = startMs < endMs ? lowerBound(endMs, start) : start;
  return SampleRowRange{start, end};
}

}  // namespace quorvane::samples
