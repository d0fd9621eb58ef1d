#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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
    residuals_.addValue(static_cast<std::int64_t>(static_cast<std::uint64_t>(*value) -
                                                  static_cast<std::uint64_t>(reference) -
                                                  static_cast<std::uint64_t>(*baseOffset_)));
  }

  // Appends `rows` rows of another column (null: rows that are all null) whose references go on where this
  // builder's left off, as add() of each of its values would.
  void append(const SampleOffsetColumn* column, std::size_t rows) {
    if (column == nullptr) {
      residuals_.append(nullptr, rows);
      return;
    }
    if (column->rowCount() != rows) {
      throw std::invalid_argument("A column of " + std::to_string(column->rowCount()) + " rows appended as " +
                                  std::to_string(rows) + ".");
    }
    if (!baseOffset_) baseOffset_ = column->baseOffset();
    // Modulo 2^64, as the residuals are kept.
    const std::uint64_t shift =
        static_cast<std::uint64_t>(column->baseOffset()) - static_cast<std::uint64_t>(*baseOffset_);
    if (shift == 0) {
      residuals_.append(&column->residuals(), rows);
      return;
    }
    const SampleIntColumnView residuals = column->residuals().view();
    for (std::size_t i = 0; i < rows; ++i) {
      const auto residual = residuals[i];
      residuals_.add(residual ? std::optional<std::int64_t>(static_cast<std::int64_t>(
                                    static_cast<std::uint64_t>(*residual) + shift))
                              : std::nullopt);
    }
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
