#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/features/samples/domain/sample_int_column.h"

namespace quorvane::samples {

// Collects optional integers row by row, starting 8-bit and widening only as
// far as the values ask. A builder that saw no value builds no column.
class SampleIntColumnBuilder {
 public:
  explicit SampleIntColumnBuilder(std::size_t capacityHint = 0);

  void add(std::optional<std::int64_t> value);
  // add() of a null and of a value, inline while the value fits the storage as it is.
  void addNull() {
    if (!storage_) {
      ++rowCount_;
      return;
    }
    add(std::nullopt);
  }
  void addValue(std::int64_t value) {
    if (rowCount_ < capacity_ && value >= -widthLimit_ && value <= widthLimit_) {
      const auto put = [&](auto& storage) {
        using T = typename std::decay_t<decltype(storage)>::value_type;
        storage[rowCount_++] = static_cast<T>(value);
      };
      switch (width_) {
        case SampleIntWidth::bits8: put(*std::get_if<std::vector<std::int8_t>>(&*storage_)); return;
        case SampleIntWidth::bits16: put(*std::get_if<std::vector<std::int16_t>>(&*storage_)); return;
        case SampleIntWidth::bits32: put(*std::get_if<std::vector<std::int32_t>>(&*storage_)); return;
        case SampleIntWidth::bits64: put(*std::get_if<std::vector<std::int64_t>>(&*storage_)); return;
      }
    }
    add(value);
  }

  // Appends `rows` rows of another column (null: rows that are all null), leaving the builder as add() of
  // each of its values would; codes are copied without a visit per row.
  void append(const SampleIntColumn* column, std::size_t rows);

  // Hands the storage to a new column (nullptr when no value was added); the
  // builder is spent afterwards.
  SampleIntColumn::Ptr build();

  std::size_t rowCount() const { return rowCount_; }
  // Rows allocated so far; 0 before the first value.
  std::size_t capacity() const;
  SampleIntWidth width() const { return width_; }

 private:
  void store(std::size_t row, std::optional<std::int64_t> value);
  void widenTo(SampleIntWidth width);
  // Sets widthLimit_ for the width the storage now has.
  void widthChanged();

  std::size_t capacityHint_;
  // The storage's size, kept to spare a visit per row.
  std::size_t capacity_ = 0;
  SampleIntWidth width_ = SampleIntWidth::bits8;
  std::optional<SampleIntColumn::Storage> storage_;
  // The largest magnitude the storage's width holds (its null code is the one value below minus that).
  std::int64_t widthLimit_ = 0;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
