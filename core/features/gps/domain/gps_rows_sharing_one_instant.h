#pragma once

#include <cstddef>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

struct RepairedGpsRows {
  std::size_t repairedRowCount = 0;
  samples::GpsSampleListPtr rows;
};

// Gives every repeated row of one device instant the derived acceleration of the
// row that opened the instant, when a stream without inertial axes shows repeats
// with inflated acceleration (a least-squares gain of 1.05 or more). The rows come
// back unchanged, with count 0, when nothing is repaired or they are not a table's rows.
RepairedGpsRows repairGpsRowsSharingOneInstant(const samples::GpsSampleListPtr& rows);
// The same, reading the channels through a load's memo.
RepairedGpsRows repairGpsRowsSharingOneInstant(const samples::GpsSampleListPtr& rows, GpsColumnMemo& memo);

}  // namespace quorvane::gps
