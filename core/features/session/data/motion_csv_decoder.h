#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"
#include "core/features/session/data/csv_cells.h"
#include "core/features/session/data/recorded_motion_rows.h"

namespace quorvane::session {

// Decodes a motion file, whose columns are found by header name. A row needs integer elapsedMs,
// timestampUs and gpsRow, and a gpsRow no lower than the last accepted row's; other rows are skipped.
class MotionCsvDecoder {
 public:
  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  RecordedMotionRows finish();

 private:
  struct Builders {
    explicit Builders(size_t capacity)
        : elapsedMs(capacity), timestamps(capacity), gpsRow(capacity), x(capacity), y(capacity), z(capacity) {}
    samples::SampleIntColumnBuilder elapsedMs;
    samples::SampleOffsetColumnBuilder timestamps;
    samples::SampleIntColumnBuilder gpsRow;
    samples::SampleDoubleColumnBuilder x;
    samples::SampleDoubleColumnBuilder y;
    samples::SampleDoubleColumnBuilder z;
  };

  std::optional<Builders> builders_;
  std::optional<size_t> elapsedMs_;
  std::optional<size_t> timestampUs_;
  std::optional<size_t> gpsRow_;
  std::optional<size_t> accelX_;
  std::optional<size_t> accelY_;
  std::optional<size_t> accelZ_;
  std::optional<int64_t> lastGpsRow_;
  size_t rowCount_ = 0;
};

}  // namespace quorvane::session
