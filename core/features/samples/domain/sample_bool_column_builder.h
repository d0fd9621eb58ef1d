#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_bool_column.h"

namespace quorvane::samples {

// Collects optional booleans row by row; builds no column when every row was null.
class SampleBoolColumnBuilder {
 public:
  explicit SampleBoolColumnBuilder(std::size_t capacityHint = 0)
      : capacityHint_(column_detail::raisedCapacityHint(capacityHint)) {}

  void add(std::optional<bool> value) {
    if (!storage_) {
      if (!value) {
        ++rowCount_;
        return;
      }
      storage_.emplace(column_detail::firstCapacity(capacityHint_, rowCount_));
      std::fill_n(storage_->begin(), rowCount_, std::int8_t{-1});
    } else if (rowCount_ == storage_->size()) {
      column_detail::growTo(*storage_, column_detail::grownCapacity(storage_->size()));
    }
    (*storage_)[rowCount_] = value ? (*value ? 1 : 0) : -1;
    ++rowCount_;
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
  std::size_t capacityHint_;
  std::optional<std::vector<std::int8_t>> storage_;
  std::size_t rowCount_ = 0;
};

}  // namespace quorvane::samples
