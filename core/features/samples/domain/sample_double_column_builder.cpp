/*
 * Builds a column of optional doubles, holding values as integer codes (value times a power of
 * ten) for as long as they read back exactly. add() merely counts leading nulls, lets start() pick
 * the form from the first real value, and passes each row to store(), which calls rescaleFor()
 * when the current form refuses a value. append() copies codes in bulk from a column of the same
 * form and otherwise goes through add(). While the storage is scaled, kind_, decimals_ and scale_
 * describe the codes in it and must change together with it.
 */
#include "core/features/samples/domain/sample_double_column_builder.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <algorithm>
#include <iterator>

namespace quorvane::samples {

namespace {

using column_detail::negativeZeroCode;
using column_detail::nullCode;

// The index is the number of decimals; append() relies on this to turn a scale back into decimals.
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0, 10000000.0};
constexpr int kMaxDecimals = 7;
// Beyond this magnitude a value is not worth scaling.
constexpr double kLargestScalable = 2'000'000'000.0;
// The largest code magnitude any scaled form may need; leaves the 32-bit
// limit free so a later value can still be checked against it.
constexpr double kLargestCode = 2'147'483'645.0;
// Decimals read from text: powers of ten up to 10^15, each an exact double.
constexpr double kDecimalPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double quietNaN() { return std::numeric_limits<double>::quiet_NaN(); }

// The bounds stop one short of 127 and 32,767 to agree with storeScaled(), which refuses a code
// equal to the type's maximum: 126 gets 8 bits, 127 gets 16. With a looser bound, store() would be
// given the same width over and over.
SampleDoubleStorageKind scaledKindFor(double magnitude) {
  if (magnitude <= 126.0) return SampleDoubleStorageKind::scaled8;
  if (magnitude <= 32'766.0) return SampleDoubleStorageKind::scaled16;
  return SampleDoubleStorageKind::scaled32;
}

// Codes at or beyond this magnitude do not fit the width.
template <typename T>
constexpr double codeLimit() {
  return static_cast<double>(std::numeric_limits<T>::max());
}

using column_detail::nullFilled;

SampleDoubleColumn::Storage nullFilledScaled(SampleDoubleStorageKind kind, std::size_t capacity, std::size_t rows) {
  switch (kind) {
    case SampleDoubleStorageKind::scaled8: return nullFilled<std::int8_t>(capacity, rows);
    case SampleDoubleStorageKind::scaled16: return nullFilled<std::int16_t>(capacity, rows);
    default: return nullFilled<std::int32_t>(capacity, rows);
  }
}

// Elements past `rows` are 0.0, not NaN, so each later row has to be written, nulls included.
std::vector<double> nanFilled(std::size_t capacity, std::size_t rows) {
  std::vector<double> storage(capacity);
  std::fill_n(storage.begin(), rows, quietNaN());
  return storage;
}

}  // namespace

// Tries the decimals upward, so the first hit is the fewest. For 0.125 the codes 0, 1 and 13 read
// back as 0, 0.1 and 0.13; with three decimals 125 / 1000 gives 0.125, and the result is 3.
std::optional<int> sampleDecimalsOf(double x) {
  // True for -0.0 as well; its sign is kept by the marker that storeScaled() writes.
  if (x == 0.0) return 0;
  if (!std::isfinite(x) || std::fabs(x) > kLargestScalable) return std::nullopt;
  for (int d = 0; d <= kMaxDecimals; ++d) {
    const double n = std::round(x * kPowersOfTen[d]);
    if (std::fabs(n) > kLargestCode) continue;
    // Codes are read back by division, so division decides: the double 0.1 + 0.2 gives code 3 with
    // one decimal, yet 3 / 10 is a different double.
    if (n / kPowersOfTen[d] != x) continue;
    return d;
  }
  return std::nullopt;
}

SampleDoubleColumnBuilder::SampleDoubleColumnBuilder(std::size_t capacityHint)
    : capacityHint_(column_detail::raisedCapacityHint(capacityHint)) {}

// capacity_ keeps its last number after build() drops the storage, so the storage decides.
std::size_t SampleDoubleColumnBuilder::capacity() const { return storage_ ? capacity_ : 0; }

void SampleDoubleColumnBuilder::add(std::optional<double> value) {
  if (storage_) {
    // store() writes by index and does not grow the storage, so the room must exist first.
    if (rowCount_ == capacity_) {
      capacity_ = column_detail::grownCapacity(capacity_);
      std::visit([&](auto& v) { column_detail::growTo(v, capacity_); }, *storage_);
    }
    store(rowCount_, value);
  } else if (value) {
    start(*value);
    store(rowCount_, value);
  }
  // Raised last: rescaleFor() converts the rows below rowCount_, and the row being added holds no
  // code yet.
  ++rowCount_;
}

void SampleDoubleColumnBuilder::addDecimalSlowly(std::uint64_t magnitude, int fractionDigits, bool negative) {
  // storeDecimalCode() neither grows the storage nor knows a negative zero, so a full storage and
  // -0 go to add().
  if (storage_ && kind_ != SampleDoubleStorageKind::float64 && rowCount_ < capacity_ &&
      (magnitude != 0 || !negative)) {
    // With two decimals, 250 / 10^3 becomes 25 / 10^2. A magnitude of 0 also ends here, once the
    // digits match the column's.
    while (fractionDigits > decimals_ && magnitude % 10 == 0) {
      magnitude /= 10;
      --fractionDigits;
    }
    if (fractionDigits <= decimals_ && storeDecimalCode(magnitude, fractionDigits, negative)) return;
  }
  // Magnitude and power are both exact doubles in the allowed ranges, so this single division
  // yields the correctly rounded value.
  const double value = static_cast<double>(magnitude) / kDecimalPowersOfTen[fractionDigits];
  // The sign is applied to the double because an integer 0 has none; negating 0.0 gives the -0.0
  // that add() keeps.
  add(negative ? -value : value);
}

void SampleDoubleColumnBuilder::start(double value) {
  const std::size_t cap = column_detail::firstCapacity(capacityHint_, rowCount_);
  capacity_ = cap;
  const std::optional<int> d = sampleDecimalsOf(value);
  // NaN, infinities, 1e10 and 1.0 / 3 have no scaled form, so the column starts as floating point
  // and the nulls before it become NaN.
  if (!d) {
    kind_ = SampleDoubleStorageKind::float64;
    storage_ = nanFilled(cap, rowCount_);
    return;
  }
  // For 12.75 this gives 2 decimals, scale 100 and code 1275, hence 16 bits.
  decimals_ = *d;
  scale_ = kPowersOfTen[*d];
  kind_ = scaledKindFor(std::fabs(std::round(value * scale_)));
  storage_ = nullFilledScaled(kind_, cap, rowCount_);
}

// Returns false, leaving the row untouched, when the value needs another scale, a wider code or
// floating point. A null is accepted at any width.
template <typename T>
bool SampleDoubleColumnBuilder::storeScaled(std::vector<T>& storage, std::size_t row, std::optional<double> value) {
  if (!value) {
    storage[row] = nullCode<T>();
    return true;
  }
  const double v = *value;
  // -0.0 compares equal to 0.0, and its plain code would be 0, which loses the sign; hence the
  // marker, tested before the scaling.
  if (v == 0.0 && std::signbit(v)) {
    storage[row] = negativeZeroCode<T>();
    return true;
  }
  if (!std::isfinite(v) || std::fabs(v) > kLargestScalable) return false;
  const double p = std::round(v * scale_);
  // At scale 10, 0.25 fails the first test (code 3 reads back as 0.3), while 12.7 passes it but
  // its code 127 is too large for 8 bits.
  if (p / scale_ != v || std::fabs(p) >= codeLimit<T>()) return false;
  storage[row] = static_cast<T>(p);
  return true;
}

// Loops at most twice: after rescaleFor() the storage either has a form that holds the value or is
// floating point, which takes anything.
void SampleDoubleColumnBuilder::store(std::size_t row, std::optional<double> value) {
  for (;;) {
    bool stored = false;
    switch (kind_) {
      case SampleDoubleStorageKind::float64: {
        auto& storage = *std::get_if<std::vector<double>>(&*storage_);
        storage[row] = value ? *value : quietNaN();
        // A stored NaN otherwise means null, so a real NaN is told apart by its row number. Rows
        // arrive in rising order, which keeps the list sorted.
        if (value && std::isnan(*value)) exceptionalRows_.push_back(row);
        return;
      }
      case SampleDoubleStorageKind::scaled8:
        stored = storeScaled(*std::get_if<std::vector<std::int8_t>>(&*storage_), row, value);
        break;
      case SampleDoubleStorageKind::scaled16:
        stored = storeScaled(*std::get_if<std::vector<std::int16_t>>(&*storage_), row, value);
        break;
      case SampleDoubleStorageKind::scaled32:
        stored = storeScaled(*std::get_if<std::vector<std::int32_t>>(&*storage_), row, value);
        break;
    }
    if (stored) return;
    // Nulls are never refused, so there is a value to read here.
    rescaleFor(*value);
  }
}

// Changes the storage so that the value will fit, without storing it. With 2.5 held as 25 at scale
// 10, a new 0.25 asks for two decimals: the factor is 10, the old code becomes 250, and the
// storage moves to 16 bits.
void SampleDoubleColumnBuilder::rescaleFor(double value) {
  if (kind_ == SampleDoubleStorageKind::float64) throw std::logic_error("Not a scaled column.");
  const std::size_t cap = capacity();
  const std::optional<int> d = sampleDecimalsOf(value);
  if (d) {
    const int target = std::max(*d, decimals_);
    const double factor = kPowersOfTen[target - decimals_];
    double largest = std::fabs(std::round(value * kPowersOfTen[target]));
    std::visit(
        [&](const auto& storage) {
          using T = typename std::decay_t<decltype(storage)>::value_type;
          if constexpr (!std::is_same_v<T, double>) {
            for (std::size_t i = 0; i < rowCount_; ++i) {
              const T code = storage[i];
              // Markers stand for no magnitude; counting them would force a wider form than the
              // values need.
              if (code == nullCode<T>() || code == negativeZeroCode<T>()) continue;
              largest = std::max(largest, std::fabs(static_cast<double>(code)) * factor);
            }
          }
        },
        *storage_);
    // The old codes can rule out a scale that suits the new value: after 1,500,000,000 a 0.5 would
    // need the code 15,000,000,000, so the column turns to floating point.
    if (largest <= kLargestCode) {
      const SampleDoubleStorageKind kind = scaledKindFor(largest);
      SampleDoubleColumn::Storage rescaled = nullFilledScaled(kind, cap, 0);
      std::visit(
          [&](const auto& from, auto& to) {
            using From = typename std::decay_t<decltype(from)>::value_type;
            using To = typename std::decay_t<decltype(to)>::value_type;
            if constexpr (!std::is_same_v<From, double> && !std::is_same_v<To, double>) {
              for (std::size_t i = 0; i < rowCount_; ++i) {
                const From code = from[i];
                // Each width has its own marker values, so markers are translated, never
                // multiplied.
                if (code == nullCode<From>()) {
                  to[i] = nullCode<To>();
                } else if (code == negativeZeroCode<From>()) {
                  to[i] = negativeZeroCode<To>();
                } else {
                  to[i] = static_cast<To>(static_cast<double>(code) * factor);
                }
              }
            }
          },
          *storage_, rescaled);
      storage_ = std::move(rescaled);
      kind_ = kind;
      decimals_ = target;
      scale_ = kPowersOfTen[target];
      return;
    }
  }
  // Floating point is the last resort; no scaled code is NaN, so there are no
  // exceptional rows yet.
  std::vector<double> reals(cap);
  std::visit(
      [&](const auto& from) {
        using From = typename std::decay_t<decltype(from)>::value_type;
        if constexpr (!std::is_same_v<From, double>) {
          for (std::size_t i = 0; i < rowCount_; ++i) {
            const From code = from[i];
            if (code == nullCode<From>()) {
              reals[i] = quietNaN();
            } else if (code == negativeZeroCode<From>()) {
              reals[i] = -0.0;
            } else {
              // Uses the scale the codes were written with, which is why scale_ must not change
              // before this loop.
              reals[i] = static_cast<double>(code) / scale_;
            }
          }
        }
      },
      *storage_);
  storage_ = std::move(reals);
  kind_ = SampleDoubleStorageKind::float64;
}

// Does nothing before the first value. Growing at least by the usual step keeps many small appends
// from reallocating each time.
void SampleDoubleColumnBuilder::reserveMore(std::size_t rows) {
  if (!storage_ || rowCount_ + rows <= capacity_) return;
  capacity_ = std::max(rowCount_ + rows, column_detail::grownCapacity(capacity_));
  std::visit([&](auto& v) { column_detail::growTo(v, capacity_); }, *storage_);
}

void SampleDoubleColumnBuilder::append(const SampleDoubleColumn* column, std::size_t rows) {
  if (column != nullptr && column->rowCount() != rows) {
    throw std::invalid_argument("A column of " + std::to_string(column->rowCount()) + " rows appended as " +
                                std::to_string(rows) + ".");
  }
  if (column == nullptr) {
    // Without storage, nulls are just counted; start() or a later append() fills them in.
    if (!storage_) {
      rowCount_ += rows;
      return;
    }
    reserveMore(rows);
    std::visit(
        [&](auto& v) {
          using T = typename std::decay_t<decltype(v)>::value_type;
          const T missing = [] {
            if constexpr (std::is_same_v<T, double>) {
              return quietNaN();
            } else {
              return nullCode<T>();
            }
          }();
          std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(rowCount_), rows, missing);
        },
        *storage_);
    rowCount_ += rows;
    return;
  }
  const SampleDoubleStorageKind kind = column->kind();
  if (!storage_) {
    // Rows so far were all null: add() of the column's values ends in the column's own form, its fewest
    // decimals and narrowest width.
    const auto* power = std::find(std::begin(kPowersOfTen), std::end(kPowersOfTen), column->scale());
    // A scaled column whose scale is not in the table is not adopted; storage_ stays empty and its
    // rows go through add() below.
    if (kind == SampleDoubleStorageKind::float64 || power != std::end(kPowersOfTen)) {
      capacity_ = std::max(column_detail::firstCapacity(capacityHint_, rowCount_), rowCount_ + rows);
      kind_ = kind;
      scale_ = column->scale();
      if (kind == SampleDoubleStorageKind::float64) {
        storage_ = nanFilled(capacity_, rowCount_);
      } else {
        decimals_ = static_cast<int>(power - std::begin(kPowersOfTen));
        storage_ = nullFilledScaled(kind, capacity_, rowCount_);
      }
    }
  }
  // Equal codes mean equal values only under the same scale. Floating-point storage is not scaled,
  // so its scale does not matter.
  const bool sameForm =
      storage_ && kind_ == kind && (kind == SampleDoubleStorageKind::float64 || scale_ == column->scale());
  if (!sameForm) {
    reserveMore(rows);
    const SampleDoubleColumnView& values = column->view();
    for (std::size_t i = 0; i < rows; ++i) add(values[i]);
    return;
  }
  reserveMore(rows);
  std::visit(
      [&](const auto& from, auto& to) {
        using From = typename std::decay_t<decltype(from)>::value_type;
        using To = typename std::decay_t<decltype(to)>::value_type;
        // The kinds agree at this point, so the types do too; the test keeps the mismatched pairs
        // from being compiled.
        if constexpr (std::is_same_v<From, To>) {
          std::copy_n(from.begin(), rows, to.begin() + static_cast<std::ptrdiff_t>(rowCount_));
        }
      },
      column->storage(), *storage_);
  // Shifted by the rows already here, so it must run before rowCount_ rises: with 3 rows present,
  // the column's row 1 becomes row 4.
  for (const std::size_t row : column->exceptionalRows()) exceptionalRows_.push_back(rowCount_ + row);
  rowCount_ += rows;
}

SampleDoubleColumn::Ptr SampleDoubleColumnBuilder::build() {
  // Rows that were all null also end here, so the caller has to keep their number itself.
  if (!storage_) return nullptr;
  SampleDoubleColumn::Storage exact = std::visit(
      [&](auto& v) -> SampleDoubleColumn::Storage { return column_detail::trimmed(std::move(v), rowCount_); },
      *storage_);
  storage_.reset();
  return std::make_shared<const SampleDoubleColumn>(std::move(exact), scale_, std::move(exceptionalRows_));
}

}  // namespace quorvane::samples
