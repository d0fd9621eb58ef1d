#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_list.h"
#include "core/features/samples/domain/sample_table_fwd.h"
#include "core/features/samples/domain/sample_table_support.h"
#include "core/features/samples/domain/session_gps_sample.h"

namespace quorvane::samples {

using GpsSampleList = SampleList<SessionGpsSample>;
using GpsSampleListPtr = std::shared_ptr<GpsSampleList>;

// A read-only list over chosen rows of a GPS table, in increasing row order.
class GpsTableRowSubset final : public SampleList<SessionGpsSample> {
 public:
  GpsTableRowSubset(std::shared_ptr<const GpsSampleTable> table, std::vector<std::int32_t> rowIndexes)
      : table_(std::move(table)), rowIndexes_(std::move(rowIndexes)) {}

  std::size_t size() const override { return rowIndexes_.size(); }
  SessionGpsSample operator[](std::size_t index) const override;

  const std::shared_ptr<const GpsSampleTable>& table() const { return table_; }
  const std::vector<std::int32_t>& rowIndexes() const { return rowIndexes_; }

  // Positions in this subset of the rows with startMs ≤ elapsed < endMs; none
  // when the table is not in receipt order.
  std::optional<SampleRowRange> rangeBetween(std::int64_t startMs, std::int64_t endMs) const;

 private:
  std::size_t lowerBound(std::int64_t target, std::size_t from) const;

  std::shared_ptr<const GpsSampleTable> table_;
  std::vector<std::int32_t> rowIndexes_;
};

}  // namespace quorvane::samples
