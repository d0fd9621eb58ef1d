#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/features/samples/domain/sample_column_storage.h"

namespace quorvane::samples {

// Integer widths of compact columns, narrow to wide. Each width keeps its
// minimum value as the null marker.
enum class SampleIntWidth : std::uint8_t { bits8 = 0, bits16 = 1, bits32 = 2, bits64 = 3 };

// The narrowest width that holds v next to its null marker.
SampleIntWidth narrowestIntWidth(std::int64_t v);

class SampleIntColumn;

// Reads an integer column's values in place without the per-read range check:
// for loops that only ask for rows the column has. A view of no column reads
// null everywhere. Valid while its column lives.
class SampleIntColumnView {
 public:
  SampleIntColumnView() = default;
  explicit SampleIntColumnView(const SampleIntColumn* column);

  explicit operator bool() const { return data_ != nullptr; }

  // Inlined on purpose: loops over rows rely on the width dispatch leaving the loop.
  [[gnu::always_inline]] std::optional<std::int64_t> operator[](std::size_t row) const {
    switch (width_) {
      case Width::bits8: return read(static_cast<const std::int8_t*>(data_)[row]);
      case Width::bits16: return read(static_cast<const std::int16_t*>(data_)[row]);
      case Width::bits32: return read(static_cast<const std::int32_t*>(data_)[row]);
      case Width::bits64: {
        const std::int64_t code = static_cast<const std::int64_t*>(data_)[row];
        if (code == column_detail::nullCode<std::int64_t>() && !column_detail::containsRow(*exceptionalRows_, row)) {
          return std::nullopt;
        }
        return code;
      }
      case Width::absent: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // The widths of SampleIntWidth, and one for no column.
  enum class Width : std::uint8_t { bits8 = 0, bits16 = 1, bits32 = 2, bits64 = 3, absent = 4 };

  template <typename T>
  static std::optional<std::int64_t> read(T code) {
    if (code == column_detail::nullCode<T>()) return std::nullopt;
    return static_cast<std::int64_t>(code);
  }

  SampleIntColumnView(Width width, const void* data, const std::vector<std::size_t>* exceptionalRows)
      : width_(width), data_(data), exceptionalRows_(exceptionalRows) {}

  friend class SampleIntColumn;

  Width width_ = Width::absent;
  const void* data_ = nullptr;
  const std::vector<std::size_t>* exceptionalRows_ = nullptr;
};

// An immutable column of optional integers in the narrowest width that holds
// them. In 64-bit storage a real value equal to the null marker is listed among
// the exceptional rows. Built by SampleIntColumnBuilder; shared through Ptr.
class SampleIntColumn {
 public:
  using Ptr = std::shared_ptr<const SampleIntColumn>;
  using Value = std::int64_t;
  using Storage = std::variant<std::vector<std::int8_t>, std::vector<std::int16_t>, std::vector<std::int32_t>,
                               std::vector<std::int64_t>>;

  // `storage` holds exactly one code per row; `exceptionalRows` is sorted.
  SampleIntColumn(Storage storage, std::vector<std::size_t> exceptionalRows);
  SampleIntColumn(const SampleIntColumn&) = delete;
  SampleIntColumn& operator=(const SampleIntColumn&) = delete;

  // A column of zero rows in 8-bit storage.
  static Ptr empty();

  std::size_t rowCount() const { return rowCount_; }
  SampleIntWidth width() const { return width_; }
  const std::vector<std::size_t>& exceptionalRows() const { return exceptionalRows_; }
  // Bytes held by the value array.
  std::size_t storageBytes() const;

  // Inlined on purpose: loops over rows rely on the width dispatch leaving the loop.
  [[gnu::always_inline]] std::optional<std::int64_t> operator[](std::size_t row) const {
    column_detail::checkRow(row, rowCount_);
    return view_[row];
  }
  // The column's unchecked reader.
  const SampleIntColumnView& view() const { return view_; }

  // Decodes rows 0 … out.size() − 1 into the caller's buffer in one pass;
  // std::out_of_range when the buffer is longer than the column.
  void decodeInto(std::span<std::optional<std::int64_t>> out) const;

  // Rows start … end − 1 as a new column of the same width.
  Ptr slice(std::size_t start, std::size_t end) const;

  const Storage& storage() const { return storage_; }

 private:
  Storage storage_;
  const void* data_;
  SampleIntWidth width_;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_;
  SampleIntColumnView view_;
};

inline SampleIntColumnView::SampleIntColumnView(const SampleIntColumn* column) {
  if (column) *this = column->view();
}

}  // namespace quorvane::samples
