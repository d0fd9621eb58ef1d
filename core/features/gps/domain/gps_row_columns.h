#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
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

// Channels of the tables one load derives from one another, each decoded once: every step of the load
// replaces a few columns and shares the rest, and a decoded channel is reused for as long as the column it
// was read from is the very same object (the memo holds it, so it cannot be freed and its address reused).
// Rows that are not a table's are read afresh on every call. One thread at a time.
class GpsColumnMemo {
 public:
  const std::vector<std::optional<double>>& doubles(const GpsRowColumns& columns,
                                                    samples::GpsDoubleChannel channel);
  const std::vector<std::optional<std::int64_t>>& gpsWeekTimeMs(const GpsRowColumns& columns);
  // The device clock's working time of each row (gpsWorkingTimesMs of the time of week).
  const std::vector<double>& workingTimesMs(const GpsRowColumns& columns);
  // As GpsRowColumns::positionFixFlags.
  const std::vector<std::uint8_t>& positionFixFlags(const GpsRowColumns& columns);

 private:
  // What a decoded channel was read from: the columns behind it and the row count; never matches for
  // rows that are not a table's.
  struct Source {
    std::vector<std::shared_ptr<const void>> columns;
    std::size_t rows = 0;
    bool fromTable = false;

    bool operator==(const Source&) const = default;
  };
  template <typename Value>
  struct Slot {
    std::optional<Source> source;
    std::vector<Value> values;
  };
  template <typename Value, typename Read>
  const std::vector<Value>& cached(Slot<Value>& slot, Source source, Read read);

  std::map<samples::GpsDoubleChannel, Slot<std::optional<double>>> doubles_;
  Slot<std::optional<std::int64_t>> weekTime_;
  Slot<double> workingTimes_;
  Slot<std::uint8_t> fixFlags_;
};

// 1 for each row that is a position fix, from its position and fresh-fix flag (empty: no flags).
std::vector<std::uint8_t> positionFixFlagsOf(std::span<const std::optional<double>> latitude,
                                             std::span<const std::optional<double>> longitude,
                                             std::span<const std::optional<bool>> freshFix);

// Each row's wall-clock time in ms since the epoch, floored from microseconds.
std::int64_t timestampMsOf(const samples::SessionGpsSample& row);

// Column of optional reals built from plain values; null when every value is absent.
samples::SampleDoubleColumn::Ptr doubleColumnOf(const std::vector<std::optional<double>>& values);

}  // namespace quorvane::gps
