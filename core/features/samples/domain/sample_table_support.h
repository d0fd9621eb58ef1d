#pragma once

// Rules shared by the GPS and OBD sample tables: row ranges, the column length
// check of their copy operations and the binary search on elapsed time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/features/samples/domain/sample_int_column.h"
#include "core/platform/time/date_time.h"

namespace quorvane::samples {

// Rows start … end − 1 of a table or list.
struct SampleRowRange {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool operator==(const SampleRowRange&) const = default;
};

namespace table_detail {

// A replacement column must have one entry per table row.
inline void checkLength(std::optional<std::size_t> columnRows, std::size_t tableRows) {
  if (!columnRows || *columnRows == tableRows) return;
  throw std::invalid_argument("A column of " + std::to_string(*columnRows) + " rows does not fit a table of " +
                              std::to_string(tableRows) + ".");
}

// The first row in [from, rowCount) whose elapsed time is at least `target`,
// or rowCount; the column must be in ascending order.
inline std::size_t lowerBoundElapsed(const SampleIntColumn& elapsedMs, std::int64_t target, std::size_t from) {
  std::size_t lo = from;
  std::size_t hi = elapsedMs.rowCount();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (elapsedMs[mid].value_or(0) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

inline std::optional<SampleRowRange> rowRangeBetween(const SampleIntColumn& elapsedMs, bool isInReceiptOrder,
                                                     std::int64_t startMs, std::int64_t endMs) {
  if (!isInReceiptOrder) return std::nullopt;
  const std::size_t start = lowerBoundElapsed(elapsedMs, startMs, 0);
  const std::size_t end = startMs < endMs ? lowerBoundElapsed(elapsedMs, endMs, start) : start;
  return SampleRowRange{start, end};
}

inline DateTime utcOrLocal(std::int64_t micros, bool isLocal) {
  return DateTime::fromEpochMicroseconds(micros, !isLocal);
}

inline void checkTableRange(std::size_t start, std::size_t end, std::size_t rowCount) {
  column_detail::checkSliceRange(start, end, rowCount);
}

template <typename ColumnPtr>
ColumnPtr sliced(const ColumnPtr& column, std::size_t start, std::size_t end) {
  return column ? column->slice(start, end) : nullptr;
}

// The entries of a row-keyed map inside [start, end), renumbered from start;
// null when none fall inside.
template <typename Value>
std::shared_ptr<const std::map<std::size_t, Value>> sliceRowMap(
    const std::shared_ptr<const std::map<std::size_t, Value>>& rows, std::size_t start, std::size_t end) {
  if (!rows) return nullptr;
  auto result = std::make_shared<std::map<std::size_t, Value>>();
  for (auto it = rows->lower_bound(start); it != rows->end() && it->first < end; ++it) {
    result->emplace_hint(result->end(), it->first - start, it->second);
  }
  if (result->empty()) return nullptr;
  return result;
}

}  // namespace table_detail
}  // namespace quorvane::samples
