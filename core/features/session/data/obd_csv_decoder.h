#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/data/csv_cells.h"

namespace quorvane::session {

// Decodes obd.csv by column position; the header is not read. A row needs at least 17 cells with integer
// elapsedMs and timestampUs; columns past the end of a shorter row read as no value.
class ObdCsvDecoder {
 public:
  static constexpr size_t kMinimumCells = 17;

  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  samples::TelemetrySampleListPtr finish();

 private:
  std::optional<samples::ObdSampleTableBuilder> builder_;
};

}  // namespace quorvane::session
