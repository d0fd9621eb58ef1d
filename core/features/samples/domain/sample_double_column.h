#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/features/samples/domain/sample_column_storage.h"

namespace quorvane::samples {

// How a real-number column keeps its values: decimal-scaled integers of 8, 16
// or 32 bits, or 64-bit floating point as the last resort.
enum class SampleDoubleStorageKind : std::uint8_t { scaled8 = 0, scaled16 = 1, scaled32 = 2, float64 = 3 };

// An immutable column of optional real numbers. Every non-null value reads
// back bit for bit as it was added, the sign of zero and NaN included. In
// scaled storage the width's minimum is null and the minimum + 1 is −0.0; in
// floating-point storage a NaN is null unless its row is exceptional.
class SampleDoubleColumn {
 public:
  using Ptr = std::shared_ptr<const SampleDoubleColumn>;
  using Storage =
      std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<double>>;

  // `storage` holds exactly one entry per row; `exceptionalRows` is sorted.
  SampleDoubleColumn(Storage storage, double scale, std::vector<std::size_t> exceptionalRows);
  SampleDoubleColumn(const SampleDoubleColumn&) = delete;
  SampleDoubleColumn& operator=(const SampleDoubleColumn&) = delete;

  std::size_t rowCount() const { return rowCount_; }
  SampleDoubleStorageKind kind() const { return kind_; }
  double scale() const { return scale_; }
  const std::vector<std::size_t>& exceptionalRows() const { return exceptionalRows_; }
  // Bytes held by the value array.
  std::size_t storageBytes() const;

  std::optional<double> operator[](std::size_t row) const {
    column_detail::checkRow(row, rowCount_);
    switch (kind_) {
      case SampleDoubleStorageKind::scaled8: return readScaled(static_cast<const std::int8_t*>(data_)[row]);
      case SampleDoubleStorageKind::scaled16: return readScaled(static_cast<const std::int16_t*>(data_)[row]);
      case SampleDoubleStorageKind::scaled32: return readScaled(static_cast<const std::int32_t*>(data_)[row]);
      case SampleDoubleStorageKind::float64: {
        const double value = static_cast<const double*>(data_)[row];
        if (value != value && !column_detail::containsRow(exceptionalRows_, row)) return std::nullopt;
        return value;
      }
    }
    return std::nullopt;
  }

  // Rows start … end − 1 as a new column of the same kind and scale.
  Ptr slice(std::size_t start, std::size_t end) const;

  // A copy with the rows named in `replacements` set to their entries (null
  // entries give null rows); keys outside the rows are ignored. nullptr when
  // every resulting row is null.
  Ptr replacing(const std::map<std::size_t, std::optional<double>>& replacements) const;

  const Storage& storage() const { return storage_; }

 private:
  template <typename T>
  std::optional<double> readScaled(T code) const {
    if (code > column_detail::negativeZeroCode<T>()) return static_cast<double>(code) / scale_;
    if (code == column_detail::nullCode<T>()) return std::nullopt;
    return -0.0;
  }

  Storage storage_;
  const void* data_;
  SampleDoubleStorageKind kind_;
  double scale_;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_;
};

}  // namespace quorvane::samples
