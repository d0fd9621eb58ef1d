/*
 * Answers time-span and position questions over GPS sample lists, choosing the method by the
 * concrete type behind the list. Lists over a table or a table subset can yield a row range that
 * is copied into a stored list, while others are walked row by row. The position filter scans the
 * two coordinate columns of a table and keeps row indexes instead of copied samples. Widening a
 * span to its neighbouring positions needs elapsed times in order, so lists without that come back
 * as given.
 */
#include "core/features/samples/domain/gps_sample_rows.h"

#include <algorithm>
#include <vector>

namespace quorvane::samples {

namespace {

// The range counts positions in this very list, so a subset's range must not be applied to its
// table.
GpsSampleListPtr copyOf(const GpsSampleList& rows, SampleRowRange range) {
  std::vector<SessionGpsSample> samples;
  samples.reserve(range.size());
  for (std::size_t i = range.start; i < range.end; ++i) samples.push_back(rows[i]);
  return StoredSampleList<SessionGpsSample>::of(std::move(samples));
}

bool isPositioned(const GpsSampleTable& table, std::size_t row) {
  return table.latitudeAt(row).has_value() && table.longitudeAt(row).has_value();
}

}  // namespace

GpsSampleListPtr gpsRowsBetween(const GpsSampleListPtr& rows, std::int64_t startMs, std::int64_t endMs) {
  std::optional<SampleRowRange> range;
  if (const auto* subset = dynamic_cast<const GpsTableRowSubset*>(rows.get())) {
    range = subset->rangeBetween(startMs, endMs);
  } else if (const auto* all = dynamic_cast<const GpsTableRows*>(rows.get())) {
    range = all->table()->rowRangeBetween(startMs, endMs);
  }
  // An unset range leaves the work to the scan below, whereas an empty range is an answer and
  // yields an empty list.
  if (range) return copyOf(*rows, *range);

  std::vector<SessionGpsSample> samples;
  for (const SessionGpsSample& row : *rows) {
    const std::int64_t elapsed = row.elapsedMs();
    if (startMs <= elapsed && elapsed < endMs) samples.push_back(row);
  }
  return StoredSampleList<SessionGpsSample>::of(std::move(samples));
}

GpsSampleListPtr positionedGpsRows(const GpsSampleListPtr& rows) {
  if (const auto* all = dynamic_cast<const GpsTableRows*>(rows.get())) {
    const auto table = all->table();
    const bool hasColumns =
        table->doubleColumn(GpsDoubleChannel::latitude) && table->doubleColumn(GpsDoubleChannel::longitude);
    std::vector<std::int32_t> qualifying;
    if (hasColumns) {
      // Through the columns' own readers: a table lookup per cell costs more than the test itself.
      const auto& latitudes = *table->doubleColumn(GpsDoubleChannel::latitude);
      const auto& longitudes = *table->doubleColumn(GpsDoubleChannel::longitude);
      const std::size_t rowCount = std::min({table->rowCount(), latitudes.rowCount(), longitudes.rowCount()});
      const SampleDoubleColumnView latitude = latitudes.view();
      const SampleDoubleColumnView longitude = longitudes.view();
      qualifying.reserve(table->rowCount());
      for (std::size_t row = 0; row < rowCount; ++row) {
        // Indexes are added in ascending order, which keeps the subset in table order for its
        // binary search.
        if (latitude[row].has_value() && longitude[row].has_value()) qualifying.push_back(static_cast<std::int32_t>(row));
      }
    }
    // Each row is added at most once, so equal counts mean that all rows qualified; a table
    // without rows also ends here.
    if (qualifying.size() == table->rowCount()) return rows;
    return std::make_shared<GpsTableRowSubset>(table, std::move(qualifying));
  }
  std::vector<SessionGpsSample> samples;
  for (const SessionGpsSample& row : *rows) {
    if (row.latitude() && row.longitude()) samples.push_back(row);
  }
  return StoredSampleList<SessionGpsSample>::of(std::move(samples));
}

// With positioned rows at 0, 100, 100, 200, 300 and 400 ms and a span of 150 to 250, the search
// starts at row 3, steps back to row 2 and widens to row 1, then finds row 4 after the span,
// giving rows 1 to 4.
SampleRowRange gpsRowRangeAroundSpan(const GpsSampleTable& table, std::int64_t startMs, std::int64_t endMs) {
  const std::size_t rowCount = table.rowCount();
  const std::size_t first = table.lowerBoundElapsed(startMs);

  std::size_t start = first;
  for (std::size_t row = first; row-- > 0;) {
    if (isPositioned(table, row)) {
      start = table.lowerBoundElapsed(table.elapsedMsAt(row));
      break;
    }
  }

  // A reversed span is treated as an empty one at startMs.
  const std::size_t from = table.lowerBoundElapsed(std::max(startMs, endMs), first);
  std::size_t end = rowCount;
  for (std::size_t row = from; row < rowCount; ++row) {
    if (isPositioned(table, row)) {
      end = row + 1;
      // Searching for one millisecond more skips the rows that share this row's time.
      if (end < rowCount) end = table.lowerBoundElapsed(table.elapsedMsAt(row) + 1, end);
      break;
    }
  }
  return SampleRowRange{start, end};
}

GpsSampleListPtr gpsRowsAroundSpan(const GpsSampleListPtr& rows, std::int64_t startMs, std::int64_t endMs) {
  if (const auto* all = dynamic_cast<const GpsTableRows*>(rows.get())) {
    const auto table = all->table();
    if (table->isInReceiptOrder() && table->rowCount() > 0) {
      return copyOf(*rows, gpsRowRangeAroundSpan(*table, startMs, endMs));
    }
  }
  return rows;
}

}  // namespace quorvane::samples
