#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/features/samples/domain/sample_column_storage.h"

namespace quorvane::samples {

// How a real-number column keeps its values: decimal-scaled integers of 8, 16
// or 32 bits, or 64-bit floating point as the last resort.
enum class SampleDoubleStorageKind : std::uint8_t { scaled8 = 0, scaled16 = 1, scaled32 = 2, float64 = 3 };

class SampleDoubleColumn;

// Reads a real column's values in place without the per-read range check:
// for loops that only ask for rows the column has. A view of no column reads
// null everywhere. Valid while its column lives.
class SampleDoubleColumnView {
 public:
  SampleDoubleColumnView() = default;
  explicit SampleDoubleColumnView(const SampleDoubleColumn* column);

  explicit operator bool() const { return data_ != nullptr; }

  // Inlined on purpose: loops over rows rely on the width dispatch leaving the loop.
  [[gnu::always_inline]] std::optional<double> operator[](std::size_t row) const {
    switch (kind_) {
      case Kind::scaled8: return scaled(static_cast<const std::int8_t*>(data_)[row]);
      case Kind::scaled16: return scaled(static_cast<const std::int16_t*>(data_)[row]);
      case Kind::scaled32: return scaled(static_cast<const std::int32_t*>(data_)[row]);
      case Kind::float64: {
        const double value = static_cast<const double*>(data_)[row];
        if (value != value && !column_detail::containsRow(*exceptionalRows_, row)) return std::nullopt;
        return value;
      }
      case Kind::absent: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // The storage kinds of SampleDoubleStorageKind, and one for no column.
  enum class Kind : std::uint8_t { scaled8 = 0, scaled16 = 1, scaled32 = 2, float64 = 3, absent = 4 };

  template <typename T>
  std::optional<double> scaled(T code) const {
    if (code > column_detail::negativeZeroCode<T>()) return static_cast<double>(code) / scale_;
    if (code == column_detail::nullCode<T>()) return std::nullopt;
    return -0.0;
  }

  SampleDoubleColumnView(Kind kind, const void* data, double scale, const std::vector<std::size_t>* exceptionalRows)
      : kind_(kind), data_(data), scale_(scale), exceptionalRows_(exceptionalRows) {}

  friend class SampleDoubleColumn;

  Kind kind_ = Kind::absent;
  const void* data_ = nullptr;
  double scale_ = 1;
  const std::vector<std::size_t>* exceptionalRows_ = nullptr;
};

// An immutable column of optional real numbers. Every non-null value reads
// back bit for bit as it was added, the sign of zero and NaN included. In
// scaled storage the width's minimum is null and the minimum + 1 is −0.0; in
// floating-point storage a NaN is null unless its row is exceptional.
class SampleDoubleColumn {
 public:
  using Ptr = std::shared_ptr<const SampleDoubleColumn>;
  using Value = double;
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

  // Inlined on purpose: loops over rows rely on the width dispatch leaving the loop.
  [[gnu::always_inline]] std::optional<double> operator[](std::size_t row) const {
    column_detail::checkRow(row, rowCount_);
    return view_[row];
  }
  // The column's unchecked reader.
  const SampleDoubleColumnView& view() const { return view_; }

  // Decodes rows 0 … out.size() − 1 into the caller's buffer in one pass;
  // std::out_of_range when the buffer is longer than the column.
  void decodeInto(std::span<std::optional<double>> out) const;

  // Rows start … end − 1 as a new column of the same kind and scale.
  Ptr slice(std::size_t start, std::size_t end) const;

  // A copy with the rows named in `replacements` set to their entries (null
  // entries give null rows); keys outside the rows are ignored. nullptr when
  // every resulting row is null.
  Ptr replacing(const std::map<std::size_t, std::optional<double>>& replacements) const;

  const Storage& storage() const { return storage_; }

 private:
  Storage storage_;
  const void* data_;
  SampleDoubleStorageKind kind_;
  double scale_;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_;
  SampleDoubleColumnView view_;
};

inline SampleDoubleColumnView::SampleDoubleColumnView(const SampleDoubleColumn* column) {
  if (column) *this = column->view();
}

}  // namespace quorvane::samples
