#pragma once

#include <cstddef>

#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_offset_column.h"

namespace quorvane::session {

// The decoded motion file of a session: acceleration readings with their own times, each placed after a
// given number of gps.csv data lines. The three integer columns are never null (empty when there are no
// rows); an acceleration column is null when no row had a value for it.
struct RecordedMotionRows {
  std::size_t rowCount = 0;
  samples::SampleIntColumn::Ptr elapsedMs;
  // Microseconds since the epoch, against elapsedMs × 1000.
  samples::SampleOffsetColumn::Ptr timestampMicros;
  // How many gps.csv data lines preceded the reading.
  samples::SampleIntColumn::Ptr gpsRow;
  samples::SampleDoubleColumn::Ptr accelerationX;
  samples::SampleDoubleColumn::Ptr accelerationY;
  samples::SampleDoubleColumn::Ptr accelerationZ;

  std::int64_t elapsedMsAt(std::size_t row) const { return (*elapsedMs)[row].value_or(0); }
  std::int64_t timestampMicrosAt(std::size_t row) const {
    return timestampMicros->at(row, elapsedMsAt(row) * 1000).value_or(0);
  }
  std::int64_t gpsRowAt(std::size_t row) const { return (*gpsRow)[row].value_or(0); }
};

}  // namespace quorvane::session
