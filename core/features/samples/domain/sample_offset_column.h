#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_int_column.h"

namespace quorvane::samples {

// Optional integers that follow a per-row reference supplied by the reader:
// a row's value is reference + base offset + residual. Timestamps stored
// against elapsed time keep residuals near zero and so in the narrowest width.
class SampleOffsetColumn {
 public:
  using Ptr = std::shared_ptr<const SampleOffsetColumn>;

  SampleOffsetColumn(std::int64_t baseOffset, SampleIntColumn::Ptr residuals)
      : baseOffset_(baseOffset), residuals_(std::move(residuals)) {}

  // An offset column of zero rows.
  static Ptr empty() { return std::make_shared<const SampleOffsetColumn>(0, SampleIntColumn::empty()); }

  std::int64_t baseOffset() const { return baseOffset_; }
  const SampleIntColumn& residuals() const { return *residuals_; }
  std::size_t rowCount() const { return residuals_->rowCount(); }
  std::size_t storageBytes() const { return residuals_->storageBytes(); }

  [[gnu::always_inline]] std::optional<std::int64_t> at(std::size_t row, std::int64_t reference) const {
    const auto residual = (*residuals_)[row];
    if (!residual) return std::nullopt;
    // Modulo 2^64, as the builder took the differences: every stored value comes back exactly.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(reference) + static_cast<std::uint64_t>(baseOffset_) +
                                     static_cast<std::uint64_t>(*residual));
  }

  bool hasValueAt(std::size_t row) const { return (*residuals_)[row].has_value(); }

  Ptr slice(std::size_t start, std::size_t end) const {
    return std::make_shared<const SampleOffsetColumn>(baseOffset_, residuals_->slice(start, end));
  }

  // Every value moved by `by` (modulo 2^64, as the values are kept); the residuals are shared.
  Ptr shifted(std::int64_t by) const {
    return std::make_shared<const SampleOffsetColumn>(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(baseOffset_) + static_cast<std::uint64_t>(by)),
        residuals_);
  }

 private:
  std::int64_t baseOffset_;
  SampleIntColumn::Ptr residuals_;
};

}  // namespace quorvane::samples
