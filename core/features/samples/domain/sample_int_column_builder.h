#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_int_column.h"

namespace quorvane::samples {

// Collects optional integers row by row, starting 8-bit and widening only as
// far as the values ask. A builder that saw no value builds no column.
class SampleIntColumnBuilder {
 public:
  explicit SampleIntColumnBuilder(std::size_t capacityHint = 0);

  void add(std::optional<std::int64_t> value);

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

  std::size_t capacityHint_;
  // The storage's size, kept to spare a visit per row.
  std::size_t capacity_ = 0;
  SampleIntWidth width_ = SampleIntWidth::bits8;
  std::optional<SampleIntColumn::Storage> storage_;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
