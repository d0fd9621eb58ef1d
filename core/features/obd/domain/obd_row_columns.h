#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/obd_sample_table.h"

namespace quorvane {

// Reads channels of an OBD sample list into plain arrays, one entry per sample: straight from the
// columns for a table's own rows, sample by sample for any other list. Reading a table row by row
// makes a view object per read, which whole-session passes cannot afford.
class ObdRowColumns {
 public:
  // A null list reads as empty.
  explicit ObdRowColumns(const samples::TelemetrySampleList* rows);

  std::size_t size() const { return size_; }
  std::vector<std::int64_t> elapsedMs() const;
  std::vector<std::optional<double>> doubles(samples::ObdDoubleChannel channel) const;
  std::vector<std::optional<std::int64_t>> ints(samples::ObdIntChannel channel) const;

 private:
  const samples::TelemetrySampleList* rows_;
  const samples::ObdSampleTable* table_;
  std::size_t size_;
};

}  // namespace quorvane
