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
    // Differences of two timestamps far apart do not fit a signed 64-bit number; they are taken modulo 2^64,
    // which the column undoes exactly when it adds them back.
    if (!baseOffset_) baseOffset_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(*value) - static_cast<std::uint64_t>(reference));
    residuals_.add(static_cast<std::int64_t>(static_cast<std::uint64_t>(*value) - static_cast<std::uint64_t>(reference) -
                                             static_cast<std::uint64_t>(*baseOffset_)));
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
