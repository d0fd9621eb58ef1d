#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/session/data/csv_cells.h"
#include "core/features/session/domain/obd_raw_record_table_builder.h"

namespace quorvane::session {

// Decodes a raw vehicle record file, whose columns are found by header name in any order. Without
// elapsedMs, timestampUs and arrivalElapsedMs in the header the table stays empty; a line that carries no
// usable channel value makes no record.
class ObdRawCsvDecoder {
 public:
  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  ObdRawRecordTable::Ptr finish();

 private:
  std::optional<ObdRawRecordTableBuilder> builder_;
  bool valid_ = false;
  size_t elapsedMs_ = 0;
  size_t timestampUs_ = 0;
  size_t arrivalElapsedMs_ = 0;
  std::optional<size_t> deviceTimeUs_;
  std::optional<size_t> deviceDroppedTotal_;
  std::optional<size_t> linkLostTotal_;
  std::vector<std::pair<size_t, CanonicalVehicleChannel>> canonicalColumns_;
  std::vector<std::pair<size_t, PolledVehicleChannel>> polledColumns_;
  std::vector<double> canonicalValues_;
  std::vector<double> polledValues_;
};

}  // namespace quorvane::session
