#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column.h"

namespace quorvane::samples {

// Collects values with their row references; the first value fixes the base
// offset and every value keeps its residual against it.
class SampleOffsetColumnBuilder {
 public:
  explicit SampleOffsetColumnBuilder(std::size_t capacityHint = 0) : residuals_(capacityHint) {}

  void add(std::optional<std::int64_t> value, std::int64_t reference) {
    if (!value) {
      residuals_.add(std::nullopt);
      return;
    }
    if (!baseOffset_) baseOffset_ = *value - reference;
    residuals_.add(*value - reference - *baseOffset_);
  }

  // nullptr when no value was added.
  SampleOffsetColumn::Ptr build() {
    SampleIntColumn::Ptr residuals = residuals_.build();
    if (!residuals) return nullptr;
    return std::make_shared<const SampleOffsetColumn>(*baseOffset_, std::move(residuals));
  }

  std::size_t rowCount() const { return residuals_.rowCount(); }

 private:
  SampleIntColumnBuilder residuals_;
  std::optional<std::int64_t> baseOffset_;
};

}  // namespace quorvane::samples
