#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/session/domain/gps_sample_table.h"
#include "core/features/session/domain/gps_table_rows.h"

namespace quorvane::lap_timing {

// Reads the channels lap timing needs from a GPS row list, row by row: straight
// from the columns when the list is a table's own rows, through the samples
// otherwise. Holds no copy of the data, so long sessions cost no allocation.
class GpsRowReader {
 public:
  explicit GpsRowReader(const session::GpsSampleList& rows);

  std::size_t size() const { return size_; }
  const session::GpsSampleTable* table() const { return table_; }

  std::int64_t elapsedMs(std::size_t i) const {
    return table_ ? table_->elapsedMsAt(i) : rows_[i].elapsedMs();
  }
  std::optional<double> latitude(std::size_t i) const {
    return table_ ? read(latitude_, i) : rows_[i].latitude();
  }
  std::optional<double> longitude(std::size_t i) const {
    return table_ ? read(longitude_, i) : rows_[i].longitude();
  }
  std::optional<double> speedKph(std::size_t i) const { return table_ ? read(speed_, i) : rows_[i].speedKph(); }
  std::optional<double> horizontalAccuracyMetres(std::size_t i) const {
    return table_ ? read(accuracy_, i) : rows_[i].horizontalAccuracyMetres();
  }
  std::optional<std::int64_t> gpsWeekTimeMs(std::size_t i) const {
    if (!table_) return rows_[i].gpsWeekTimeMs();
    return weekTime_ ? (*weekTime_)[i] : std::nullopt;
  }
  std::optional<bool> isFreshPositionFix(std::size_t i) const {
    if (!table_) return rows_[i].isFreshPositionFix();
    return fresh_ ? (*fresh_)[i] : std::nullopt;
  }

 private:
  static std::optional<double> read(const session::SampleDoubleColumn* column, std::size_t i) {
    return column ? (*column)[i] : std::nullopt;
  }

  const session::GpsSampleList& rows_;
  const session::GpsSampleTable* table_;
  std::size_t size_;
  const session::SampleDoubleColumn* latitude_ = nullptr;
  const session::SampleDoubleColumn* longitude_ = nullptr;
  const session::SampleDoubleColumn* speed_ = nullptr;
  const session::SampleDoubleColumn* accuracy_ = nullptr;
  const session::SampleIntColumn* weekTime_ = nullptr;
  const session::SampleBoolColumn* fresh_ = nullptr;
};

}  // namespace quorvane::lap_timing
