#include "core/features/samples/domain/sample_int_column_builder.h"

#include <stdexcept>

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

std::size_t SampleIntColumnBuilder::capacity() const {
  if (!storage_) return 0;
  return std::visit([](const auto& v) { return v.size(); }, *storage_);
}

void SampleIntColumnBuilder::add(std::optional<std::int64_t> value) {
  if (storage_) {
    const std::size_t cap = capacity();
    if (rowCount_ == cap) {
      std::visit([&](auto& v) { column_detail::growTo(v, column_detail::grownCapacity(cap)); }, *storage_);
    }
    store(rowCount_, value);
  } else if (value) {
    width_ = narrowestIntWidth(*value);
    storage_ = nullFilledStorage(width_, column_detail::firstCapacity(capacityHint_, rowCount_), rowCount_);
    store(rowCount_, value);
  }
  ++rowCount_;
}

void SampleIntColumnBuilder::store(std::size_t row, std::optional<std::int64_t> value) {
  if (value && width_ != SampleIntWidth::bits64) {
    const SampleIntWidth needed = narrowestIntWidth(*value);
    if (needed > width_) widenTo(needed);
  }
  std::visit(
      [&](auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        v[row] = value ? static_cast<T>(*value) : nullCode<T>();
      },
      *storage_);
  if (width_ == SampleIntWidth::bits64 && value && *value == nullCode<std::int64_t>()) {
    exceptionalRows_.push_back(row);
  }
}

void SampleIntColumnBuilder::widenTo(SampleIntWidth width) {
  if (width_ == SampleIntWidth::bits64) throw std::logic_error("A 64-bit column does not widen.");
  const std::size_t cap = capacity();
  SampleIntColumn::Storage wider = nullFilledStorage(width, cap, 0);
  std::visit(
      [&](const auto& from, auto& to) {
        using From = typename std::decay_t<decltype(from)>::value_type;
        using To = typename std::decay_t<decltype(to)>::value_type;
        for (std::size_t i = 0; i < rowCount_; ++i) {
          to[i] = from[i] == nullCode<From>() ? nullCode<To>() : static_cast<To>(from[i]);
        }
      },
      *storage_, wider);
  storage_ = std::move(wider);
  width_ = width;
}

SampleIntColumn::Ptr SampleIntColumnBuilder::build() {
  if (!storage_) return nullptr;
  SampleIntColumn::Storage exact = std::visit(
      [&](auto& v) -> SampleIntColumn::Storage { return column_detail::trimmed(std::move(v), rowCount_); }, *storage_);
  storage_.reset();
  return std::make_shared<const SampleIntColumn>(std::move(exact), std::move(exceptionalRows_));
}

}  // namespace quorvane::samples
