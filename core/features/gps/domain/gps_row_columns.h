#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

// The table behind a table's own row list (`GpsSampleTable::rows`), or null for
// any other list.
const samples::GpsSampleTable* tableBehindRows(const samples::GpsSampleList& rows);

// Reads channels of a GPS row list into plain arrays, one entry per row: straight
// from the columns for a table's rows, row by row for any other list.
class GpsRowColumns {
 public:
  explicit GpsRowColumns(const samples::GpsSampleList& rows)
      : rows_(rows), table_(tableBehindRows(rows)), size_(rows.size()) {}

  const samples::GpsSampleTable* table() const { return table_; }
  std::size_t size() const { return size_; }

  std::vector<std::int64_t> elapsedMs() const;
  std::vector<std::optional<std::int64_t>> gpsWeekTimeMs() const;
  std::vector<std::optional<double>> doubles(samples::GpsDoubleChannel channel) const;
  // Empty when the rows come from a table without a fresh-fix column.
  std::vector<std::optional<bool>> freshPositionFix() const;
  // 1 for each row that is a position fix (isPositionFixRow).
  std::vector<std::uint8_t> positionFixFlags() const;

 private:
  const samples::GpsSampleList& rows_;
  const samples::GpsSampleTable* table_;
  std::size_t size_;
};

// Each row's wall-clock time in ms since the epoch, floored from microseconds.
std::int64_t timestampMsOf(const samples::SessionGpsSample& row);

// Column of optional reals built from plain values; null when every value is absent.
samples::SampleDoubleColumn::Ptr doubleColumnOf(const std::vector<std::optional<double>>& values);

}  // namespace quorvane::gps
