#pragma once

// Sample tables of rows written out by hand, for tests that need the table-backed row lists.

#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::testing {

inline samples::GpsSampleListPtr gpsTableOf(const std::vector<samples::GpsSampleFields>& rows) {
  samples::GpsSampleTableBuilder builder(rows.size());
  for (const auto& row : rows) builder.add(row);
  return builder.build()->rows();
}

inline samples::TelemetrySampleListPtr obdTableOf(const std::vector<samples::TelemetrySampleFields>& rows) {
  samples::ObdSampleTableBuilder builder(rows.size());
  for (const auto& row : rows) builder.add(row);
  return builder.build()->rows();
}

}  // namespace quorvane::testing
