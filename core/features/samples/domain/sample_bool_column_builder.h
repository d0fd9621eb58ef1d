#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/samples/domain/sample_bool_column.h"

namespace quorvane::samples {

// Collects optional booleans row by row; builds no column when every row was null.
class SampleBoolColumnBuilder {
 public:
  explicit SampleBoolColumnBuilder(std::size_t capacityHint = 0)
      : capacityHint_(column_detail::raisedCapacityHint(capacityHint)) {}

  // Small enough to be inlined into a row loop; the first value and growth are calls.
  void add(std::optional<bool> value) {
    if (!storage_) {
      if (!value) {
        ++rowCount_;
        return;
      }
      startStorage();
    } else if (rowCount_ == storage_->size()) {
      grow();
    }
    (*storage_)[rowCount_] = value ? (*value ? 1 : 0) : -1;
    ++rowCount_;
  }

  // Appends `rows` rows of another column (null: rows that are all null), as add() of each would.
  void append(const SampleBoolColumn* column, std::size_t rows) {
    if (column != nullptr && column->rowCount() != rows) {
      throw std::invalid_argument("A column of " + std::to_string(column->rowCount()) + " rows appended as " +
                                  std::to_string(rows) + ".");
    }
    if (column == nullptr && !storage_) {
      rowCount_ += rows;
      return;
    }
    if (!storage_) {
      storage_.emplace(std::max(column_detail::firstCapacity(capacityHint_, rowCount_), rowCount_ + rows));
      std::fill_n(storage_->begin(), rowCount_, std::int8_t{-1});
    } else if (rowCount_ + rows > storage_->size()) {
      column_detail::growTo(*storage_, std::max(rowCount_ + rows, column_detail::grownCapacity(storage_->size())));
    }
    const auto out = storage_->begin() + static_cast<std::ptrdiff_t>(rowCount_);
    if (column == nullptr) {
      std::fill_n(out, rows, std::int8_t{-1});
    } else {
      std::copy_n(column->storage().begin(), rows, out);
    }
    rowCount_ += rows;
  }

  // Hands the storage to a new column (nullptr when no value was added).
  SampleBoolColumn::Ptr build() {
    if (!storage_) return nullptr;
    auto exact = column_detail::trimmed(std::move(*storage_), rowCount_);
    storage_.reset();
    return std::make_shared<const SampleBoolColumn>(std::move(exact));
  }

  std::size_t rowCount() const { return rowCount_; }
  std::size_t capacity() const { return storage_ ? storage_->size() : 0; }

 private:
  [[gnu::noinline]] void startStorage() {
    storage_.emplace(column_detail::firstCapacity(capacityHint_, rowCount_));
    std::fill_n(storage_->begin(), rowCount_, std::int8_t{-1});
  }
  [[gnu::noinline]] void grow() { column_detail::growTo(*storage_, column_detail::grownCapacity(storage_->size())); }

  std::size_t capacityHint_;
  std::optional<std::vector<std::int8_t>> storage_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
