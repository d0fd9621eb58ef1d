#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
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
  // add() of a null, inline while the column has seen no value.
  void addNull() {
    if (!storage_) {
      ++rowCount_;
      return;
    }
    add(std::nullopt);
  }
  // Adds the decimal ±magnitude / 10^fractionDigits (magnitude below 10^15, fractionDigits 0 … 15) exactly as
  // add() of its correctly rounded double would; while the column's scale holds it, its scaled code is
  // stored straight from the digits, without floating point.
  void addDecimal(std::uint64_t magnitude, int fractionDigits, bool negative) {
    if (kind_ != SampleDoubleStorageKind::float64 && storage_ && rowCount_ < capacity_ &&
        (magnitude != 0 || !negative)) {
      // Trailing zeros beyond the column's decimals ("0.250" in a column of two) change no value.
      while (fractionDigits > decimals_ && magnitude % 10 == 0) {
        magnitude /= 10;
        --fractionDigits;
      }
      if (fractionDigits <= decimals_ && storeDecimalCode(magnitude, fractionDigits, negative)) return;
    }
    addDecimalSlowly(magnitude, fractionDigits, negative);
  }

  // Appends `rows` rows of another column (null: rows that are all null), leaving the builder as add() of
  // each of its values would. Codes are copied as they stand while the column keeps them as this builder
  // does, so joining the pieces of a decode costs little more than the copy.
  void append(const SampleDoubleColumn* column, std::size_t rows);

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
  template <typename T>
  bool storeScaled(std::vector<T>& storage, std::size_t row, std::optional<double> value);
  void addDecimalSlowly(std::uint64_t magnitude, int fractionDigits, bool negative);

  // Stores the decimal in the next row as the scaled code add() would find, when it has at most the
  // column's decimals: the value times the scale is then exactly that integer and reads back as the same
  // double. Codes above the largest scalable value, or too wide for the storage, are left to add().
  bool storeDecimalCode(std::uint64_t magnitude, int fractionDigits, bool negative) {
    static constexpr std::uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    constexpr std::uint64_t kLargestCode = 2'000'000'000;
    // At most 2·10^9 times at most 10^7 still fits 64 bits.
    if (magnitude > kLargestCode) return false;
    const std::uint64_t code = magnitude * kPowers[decimals_ - fractionDigits];
    const auto put = [&](auto& storage, std::uint64_t limit) {
      if (code >= limit) return false;
      const auto signedCode = static_cast<std::int64_t>(code);
      using T = typename std::decay_t<decltype(storage)>::value_type;
      storage[rowCount_++] = static_cast<T>(negative ? -signedCode : signedCode);
      return true;
    };
    switch (kind_) {
      case SampleDoubleStorageKind::scaled8: return put(*std::get_if<std::vector<std::int8_t>>(&*storage_), 127);
      case SampleDoubleStorageKind::scaled16:
        return put(*std::get_if<std::vector<std::int16_t>>(&*storage_), 32'767);
      case SampleDoubleStorageKind::scaled32:
        return put(*std::get_if<std::vector<std::int32_t>>(&*storage_), kLargestCode + 1);
      case SampleDoubleStorageKind::float64: break;
    }
    return false;
  }
  void rescaleFor(double value);
  // Room for `rows` more rows.
  void reserveMore(std::size_t rows);

  std::size_t capacityHint_;
  // The storage's size, kept to spare a visit per row.
  std::size_t capacity_ = 0;
  SampleDoubleStorageKind kind_ = SampleDoubleStorageKind::scaled8;
  std::optional<SampleDoubleColumn::Storage> storage_;
  int decimals_ = 0;
  double scale_ = 1.0;
  std::vector<std::size_t> exceptionalRows_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
