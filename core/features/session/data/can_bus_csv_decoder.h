#pragma once

#include <string>
#include <vector>

#include "core/features/session/data/csv_cells.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"

namespace quorvane::session {

// Decodes can_bus.csv: "elapsedMs", "timestampUs", then one column token per channel. The timestamp column
// is never read; an empty or unreadable cell is no reading.
class CanBusCsvDecoder {
 public:
  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  SessionCanBusChannelData finish();

 private:
  struct Readings {
    std::vector<int64_t> elapsedMs;
    std::vector<double> values;
  };

  bool valid_ = false;
  SessionCanBusChannelData data_;
  std::vector<std::string> distinctKeys_;
  std::vector<Readings> readings_;
  std::vector<size_t> columnReadings_;  // per channel column: index into readings_
};

}  // namespace quorvane::session
