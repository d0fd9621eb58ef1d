/*
 * Collects optional integers into one array whose width rises when a value needs it and never
 * falls. add() counts leading nulls without storage, allocates at the first real value, and passes
 * each row to store(), which widens through widenTo() before writing. append() takes a whole
 * column, adopting its width if there is no storage yet. width_, widthLimit_ and the type held in
 * storage_ must agree, and build() moves the array into the finished column.
 */
#include "core/features/samples/domain/sample_int_column_builder.h"

#include <limits>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorvane::samples {

namespace {

using column_detail::nullCode;

using column_detail::nullFilled;

SampleIntColumn::Storage nullFilledStorage(SampleIntWidth width, std::size_t capacity, std::size_t rows) {
  switch (width) {
    case SampleIntWidth::bits8: return nullFilled<std::int8_t>(capacity, rows);
    case SampleIntWidth::bits16: return nullFilled<std::int16_t>(capacity, rows);
    case SampleIntWidth::bits32: return nullFilled<std::int32_t>(capacity, rows);
    case SampleIntWidth::bits64: break;
  }
  return nullFilled<std::int64_t>(capacity, rows);
}

}  // namespace

SampleIntColumnBuilder::SampleIntColumnBuilder(std::size_t capacityHint)
    : capacityHint_(column_detail::raisedCapacityHint(capacityHint)) {}

std::size_t SampleIntColumnBuilder::capacity() const { return storage_ ? capacity_ : 0; }

void SampleIntColumnBuilder::add(std::optional<std::int64_t> value) {
  if (storage_) {
    // store() writes by index, so the storage has to grow before it is called.
    if (rowCount_ == capacity_) {
      capacity_ = column_detail::grownCapacity(capacity_);
      std::visit([&](auto& v) { column_detail::growTo(v, capacity_); }, *storage_);
    }
    store(rowCount_, value);
  } else if (value) {
    // The first real value sets the width, and the nulls counted before it are filled in at that
    // width.
    width_ = narrowestIntWidth(*value);
    capacity_ = column_detail::firstCapacity(capacityHint_, rowCount_);
    storage_ = nullFilledStorage(width_, capacity_, rowCount_);
    widthChanged();
    store(rowCount_, value);
  }
  // Raised after the store because widenTo() converts the rows below rowCount_, and this row is
  // not written until then.
  ++rowCount_;
}

void SampleIntColumnBuilder::store(std::size_t row, std::optional<std::int64_t> value) {
  if (value && width_ != SampleIntWidth::bits64) {
    const SampleIntWidth needed = narrowestIntWidth(*value);
    // Must come before the switch below, which picks the array type by width_. After 100 in 8
    // bits, a 300 moves the column to 16 bits and is then written there. The comparison relies on
    // the enum running from narrow to wide.
    if (needed > width_) widenTo(needed);
  }
  const auto put = [&](auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    v[row] = value ? static_cast<T>(*value) : nullCode<T>();
  };
  switch (width_) {
    case SampleIntWidth::bits8: put(*std::get_if<std::vector<std::int8_t>>(&*storage_)); return;
    case SampleIntWidth::bits16: put(*std::get_if<std::vector<std::int16_t>>(&*storage_)); return;
    case SampleIntWidth::bits32: put(*std::get_if<std::vector<std::int32_t>>(&*storage_)); return;
    case SampleIntWidth::bits64: break;
  }
  put(*std::get_if<std::vector<std::int64_t>>(&*storage_));
  // This value has the same bits as the null marker, so its row is listed to tell it from a null.
  // Narrower storage never meets the case, as such a value has already widened it.
  if (value && *value == nullCode<std::int64_t>()) exceptionalRows_.push_back(row);
}

// Copies the rows into a wider array of the same capacity, so capacity_ stays valid.
void SampleIntColumnBuilder::widenTo(SampleIntWidth width) {
  if (width_ == SampleIntWidth::bits64) throw std::logic_error("A 64-bit column does not widen.");
  const std::size_t cap = capacity();
  SampleIntColumn::Storage wider = nullFilledStorage(width, cap, 0);
  std::visit(
      [&](const auto& from, auto& to) {
        using From = typename std::decay_t<decltype(from)>::value_type;
        using To = typename std::decay_t<decltype(to)>::value_type;
        for (std::size_t i = 0; i < rowCount_; ++i) {
          // A plain cast would turn the 8-bit null, -128, into an ordinary -128 in the wider type,
          // so nulls are translated to the new marker.
          to[i] = from[i] == nullCode<From>() ? nullCode<To>() : static_cast<To>(from[i]);
        }
      },
      *storage_, wider);
  storage_ = std::move(wider);
  width_ = width;
  widthChanged();
}

// Has to follow a change of width_, or widthLimit_ would still describe the old width.
void SampleIntColumnBuilder::widthChanged() {
  switch (width_) {
    case SampleIntWidth::bits8: widthLimit_ = 127; return;
    case SampleIntWidth::bits16: widthLimit_ = 32'767; return;
    case SampleIntWidth::bits32: widthLimit_ = 2'147'483'647; return;
    case SampleIntWidth::bits64: break;
  }
  widthLimit_ = std::numeric_limits<std::int64_t>::max();
}

void SampleIntColumnBuilder::append(const SampleIntColumn* column, std::size_t rows) {
  // Checked before anything changes, so a mismatch leaves the builder as it was.
  if (column != nullptr && column->rowCount() != rows) {
    throw std::invalid_argument("A column of " + std::to_string(column->rowCount()) + " rows appended as " +
                                std::to_string(rows) + ".");
  }
  if (!storage_) {
    if (column == nullptr) {
      rowCount_ += rows;
      return;
    }
    // Rows so far were all null: add() of the column's values ends in the column's own, narrowest, width.
    width_ = column->width();
    // Makes room for the nulls so far and the whole column at once, so the copy below needs no
    // further growth.
    capacity_ = std::max(column_detail::firstCapacity(capacityHint_, rowCount_), rowCount_ + rows);
    storage_ = nullFilledStorage(width_, capacity_, rowCount_);
    widthChanged();
  } else if (rowCount_ + rows > capacity_) {
    capacity_ = std::max(rowCount_ + rows, column_detail::grownCapacity(capacity_));
    std::visit([&](auto& v) { column_detail::growTo(v, capacity_); }, *storage_);
  }
  // By now the storage exists, so the nulls are written as markers of the current width.
  if (column == nullptr) {
    std::visit(
        [&](auto& v) {
          using T = typename std::decay_t<decltype(v)>::value_type;
          std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(rowCount_), rows, nullCode<T>());
        },
        *storage_);
    rowCount_ += rows;
    return;
  }
  // Widening first means the copy below never has to narrow a code; the pairs that would are left
  // out by its size test.
  if (column->width() > width_) widenTo(column->width());
  std::visit(
      [&](const auto& from, auto& to) {
        using From = typename std::decay_t<decltype(from)>::value_type;
        using To = typename std::decay_t<decltype(to)>::value_type;
        if constexpr (sizeof(From) <= sizeof(To)) {
          auto out = to.begin() + static_cast<std::ptrdiff_t>(rowCount_);
          if constexpr (std::is_same_v<From, To>) {
            // Codes of the same width, null markers included, can be copied unchanged.
            std::copy_n(from.begin(), rows, out);
          } else {
            for (std::size_t i = 0; i < rows; ++i) {
              out[static_cast<std::ptrdiff_t>(i)] = from[i] == nullCode<From>() ? nullCode<To>() : static_cast<To>(from[i]);
            }
          }
        }
      },
      column->storage(), *storage_);
  // Uses the old rowCount_ as the offset: with 10 rows present, the column's row 2 is listed as
  // row 12. The offsets keep the list sorted.
  for (const std::size_t row : column->exceptionalRows()) exceptionalRows_.push_back(rowCount_ + row);
  rowCount_ += rows;
}

SampleIntColumn::Ptr SampleIntColumnBuilder::build() {
  // Nulls alone never create storage, so a builder that saw nothing else returns no column,
  // whatever its row count.
  if (!storage_) return nullptr;
  // The storage usually has spare elements past the last row, while a column takes its row count
  // from the array's size, so it is cut to rowCount_.
  SampleIntColumn::Storage exact = std::visit(
      [&](auto& v) -> SampleIntColumn::Storage { return column_detail::trimmed(std::move(v), rowCount_); }, *storage_);
  storage_.reset();
  capacity_ = 0;
  return std::make_shared<const SampleIntColumn>(std::move(exact), std::move(exceptionalRows_));
}

}  // namespace quorvane::samples
