#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/sample_column_storage.h"

namespace quorvane::lap_timing {

namespace row_reader_detail {

// Reads a real column's codes in place, with the column's own decoding but
// without its per-read range check: the reader only asks for rows it has.
class DoubleColumnView {
 public:
  DoubleColumnView() = default;
  explicit DoubleColumnView(const samples::SampleDoubleColumn* column);

  explicit operator bool() const { return data_ != nullptr; }
  std::optional<double> operator[](std::size_t row) const {
    switch (kind_) {
      case samples::SampleDoubleStorageKind::scaled8: return scaled(static_cast<const std::int8_t*>(data_)[row]);
      case samples::SampleDoubleStorageKind::scaled16: return scaled(static_cast<const std::int16_t*>(data_)[row]);
      case samples::SampleDoubleStorageKind::scaled32: return scaled(static_cast<const std::int32_t*>(data_)[row]);
      case samples::SampleDoubleStorageKind::float64: {
        const double value = static_cast<const double*>(data_)[row];
        if (value != value && !samples::column_detail::containsRow(*exceptionalRows_, row)) return std::nullopt;
        return value;
      }
    }
    return std::nullopt;
  }

 private:
  template <typename T>
  std::optional<double> scaled(T code) const {
    if (code > samples::column_detail::negativeZeroCode<T>()) return static_cast<double>(code) / scale_;
    if (code == samples::column_detail::nullCode<T>()) return std::nullopt;
    return -0.0;
  }

  samples::SampleDoubleStorageKind kind_ = samples::SampleDoubleStorageKind::float64;
  const void* data_ = nullptr;
  double scale_ = 1;
  const std::vector<std::size_t>* exceptionalRows_ = nullptr;
};

}  // namespace row_reader_detail

// Reads the channels lap timing needs from a GPS row list, row by row: straight
// from the columns when the list is a table's own rows, through the samples
// otherwise. Holds no copy of the data, so long sessions cost no allocation.
class GpsRowReader {
 public:
  explicit GpsRowReader(const samples::GpsSampleList& rows);

  std::size_t size() const { return size_; }
  const samples::GpsSampleTable* table() const { return table_; }

  std::int64_t elapsedMs(std::size_t i) const {
    return table_ ? table_->elapsedMsAt(i) : rowAt(i).elapsedMs();
  }
  std::optional<double> latitude(std::size_t i) const { return table_ ? read(latitude_, i) : rowAt(i).latitude(); }
  std::optional<double> longitude(std::size_t i) const {
    return table_ ? read(longitude_, i) : rowAt(i).longitude();
  }
  std::optional<double> speedKph(std::size_t i) const { return table_ ? read(speed_, i) : rowAt(i).speedKph(); }
  std::optional<double> horizontalAccuracyMetres(std::size_t i) const {
    return table_ ? read(accuracy_, i) : rowAt(i).horizontalAccuracyMetres();
  }
  std::optional<std::int64_t> gpsWeekTimeMs(std::size_t i) const {
    if (!table_) return rowAt(i).gpsWeekTimeMs();
    return weekTime_ ? (*weekTime_)[i] : std::nullopt;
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

  static std::optional<double> read(const row_reader_detail::DoubleColumnView& column, std::size_t i) {
    return column ? column[i] : std::nullopt;
  }

  const samples::GpsSampleList& rows_;
  const samples::GpsSampleTable* table_;
  std::size_t size_;
  row_reader_detail::DoubleColumnView latitude_;
  row_reader_detail::DoubleColumnView longitude_;
  row_reader_detail::DoubleColumnView speed_;
  row_reader_detail::DoubleColumnView accuracy_;
  const samples::SampleIntColumn* weekTime_ = nullptr;
  const samples::SampleBoolColumn* fresh_ = nullptr;
  mutable std::optional<samples::SessionGpsSample> cachedRow_;
  mutable std::size_t cachedIndex_ = 0;
};

}  // namespace quorvane::lap_timing
