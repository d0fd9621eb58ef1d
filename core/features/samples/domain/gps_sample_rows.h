#pragma once

// Time-range questions over lists of GPS samples. A list backed by a GPS table
// in receipt order is answered by binary search on its elapsed-time column;
// any other list by a plain scan with the same result.

#include <cstdint>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::samples {

// A new list of the rows with startMs ≤ elapsed < endMs, in list order; never
// the given list itself.
GpsSampleListPtr gpsRowsBetween(const GpsSampleListPtr& rows, std::int64_t startMs, std::int64_t endMs);

// The rows that have both latitude and longitude: the given list itself when a
// table's rows all qualify, a subset view of the table when some do not, and a
// new list for any other list.
GpsSampleListPtr positionedGpsRows(const GpsSampleListPtr& rows);

// The rows of a span plus the nearest positioned row on each side, each with
// every row sharing its elapsed time. The table is expected in receipt order.
SampleRowRange gpsRowRangeAroundSpan(const GpsSampleTable& table, std::int64_t startMs, std::int64_t endMs);

// A new list of the rows of gpsRowRangeAroundSpan for the rows of a non-empty
// table in receipt order; the given list itself otherwise.
GpsSampleListPtr gpsRowsAroundSpan(const GpsSampleListPtr& rows, std::int64_t startMs, std::int64_t endMs);

}  // namespace quorvane::samples
