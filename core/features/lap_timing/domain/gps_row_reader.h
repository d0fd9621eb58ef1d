#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::lap_timing {

// Reads the channels lap timing needs from a GPS row list, row by row: straight
// through the table's unchecked column views when the list is a table's own
// rows, through the samples otherwise. Holds no copy of the data, so long sessions cost no allocation.
class GpsRowReader {
 public:
  explicit GpsRowReader(const samples::GpsSampleList& rows);

  std::size_t size() const { return size_; }
  const samples::GpsSampleTable* table() const { return table_; }

  std::int64_t elapsedMs(std::size_t i) const { return table_ ? elapsed_[i].value_or(0) : rowAt(i).elapsedMs(); }
  std::optional<double> latitude(std::size_t i) const { return table_ ? latitude_[i] : rowAt(i).latitude(); }
  std::optional<double> longitude(std::size_t i) const { return table_ ? longitude_[i] : rowAt(i).longitude(); }
  std::optional<double> speedKph(std::size_t i) const { return table_ ? speed_[i] : rowAt(i).speedKph(); }
  std::optional<double> horizontalAccuracyMetres(std::size_t i) const {
    return table_ ? accuracy_[i] : rowAt(i).horizontalAccuracyMetres();
  }
  std::optional<double> accelerationXMetresPerSecondSquared(std::size_t i) const {
    return table_ ? accelerationX_[i] : rowAt(i).accelerationXMetresPerSecondSquared();
  }
  std::optional<double> accelerationYMetresPerSecondSquared(std::size_t i) const {
    return table_ ? accelerationY_[i] : rowAt(i).accelerationYMetresPerSecondSquared();
  }
  std::optional<std::int64_t> gpsWeekTimeMs(std::size_t i) const {
    return table_ ? weekTime_[i] : rowAt(i).gpsWeekTimeMs();
  }
  std::optional<bool> isFreshPositionFix(std::size_t i) const {
    if (!table_) return rowAt(i).isFreshPositionFix();
    return fresh_ ? (*fresh_)[i] : std::nullopt;
  }

 private:
  // Lists that are not a table's hand out a sample per access; the reader keeps
  // the last one, as callers read several channels of a row in turn.
  const samples::SessionGpsSample& rowAt(std::size_t i) const {
    if (!cachedRow_ || cachedIndex_ != i) {
      cachedRow_ = rows_[i];
      cachedIndex_ = i;
    }
    return *cachedRow_;
  }

  const samples::GpsSampleList& rows_;
  const samples::GpsSampleTable* table_;
  std::size_t size_;
  samples::SampleIntColumnView elapsed_;
  samples::SampleDoubleColumnView latitude_;
  samples::SampleDoubleColumnView longitude_;
  samples::SampleDoubleColumnView speed_;
  samples::SampleDoubleColumnView accuracy_;
  samples::SampleDoubleColumnView accelerationX_;
  samples::SampleDoubleColumnView accelerationY_;
  samples::SampleIntColumnView weekTime_;
  const samples::SampleBoolColumn* fresh_ = nullptr;
  mutable std::optional<samples::SessionGpsSample> cachedRow_;
  mutable std::size_t cachedIndex_ = 0;
};

}  // namespace quorvane::lap_timing
