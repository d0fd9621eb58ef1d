#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_double_column.h"

namespace quorvane::samples {

// The number of decimals (0 … 7) with which x reads back exactly as a scaled
// 32-bit code, or none when it has no such form.
std::optional<int> sampleDecimalsOf(double x);

// Collects optional real numbers row by row. Values are kept as decimal-scaled
// integers while each fits, moving only toward more decimals and wider codes,
// and finally to floating point. A builder that saw no value builds no column.
class SampleDoubleColumnBuilder {
 public:
  explicit SampleDoubleColumnBuilder(std::size_t capacityHint = 0);

  void add(std::optional<double> value);

  // Hands the storage to a new column (nullptr when no value was added); the
  // builder is spent afterwards.
  SampleDoubleColumn::Ptr build();

  std::size_t rowCount() const { return rowCount_; }
  // Rows allocated so far; 0 before the first value.
  std::size_t capacity() const;
  SampleDoubleStorageKind kind() const { return kind_; }
  int decimals() const { return decimals_; }
  double scale() const { return scale_; }

 private:
  void start(double value);
  void store(std::size_t row, std::optional<double> value);
  void rescaleFor(double value);

  std::size_t capacityHint_;
  SampleDoubleStorageKind kind_ = SampleDoubleStorageKind::scaled8;
  std::optional<SampleDoubleColumn::Storage> storage_;
  int decimals_ = 0;
  double scale_ = 1.0;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
