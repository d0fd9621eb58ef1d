#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/session/data/csv_cells.h"

namespace quorvane::session {

// Decodes heart_rate.csv by column position; the header is not read. A row needs four cells with integer
// elapsedMs, timestampUs and heart rate.
class HeartRateCsvDecoder {
 public:
  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  samples::HeartRateSampleListPtr finish();

 private:
  std::optional<samples::HeartRateSampleTableBuilder> builder_;
};

}  // namespace quorvane::session
