#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/samples/domain/sample_column_storage.h"

namespace quorvane::samples {

// An immutable column of optional booleans, one signed byte per row:
// −1 is null, 0 false and anything else true.
class SampleBoolColumn {
 public:
  using Ptr = std::shared_ptr<const SampleBoolColumn>;

  explicit SampleBoolColumn(std::vector<std::int8_t> storage) : storage_(std::move(storage)) {}
  SampleBoolColumn(const SampleBoolColumn&) = delete;
  SampleBoolColumn& operator=(const SampleBoolColumn&) = delete;

  std::size_t rowCount() const { return storage_.size(); }
  std::size_t storageBytes() const { return storage_.size(); }
  // One code per row: −1 null, 0 false, anything else true.
  const std::vector<std::int8_t>& storage() const { return storage_; }

  std::optional<bool> operator[](std::size_t row) const {
    column_detail::checkRow(row, storage_.size());
    const std::int8_t code = storage_[row];
    if (code == -1) return std::nullopt;
    return code != 0;
  }

  Ptr slice(std::size_t start, std::size_t end) const {
    column_detail::checkSliceRange(start, end, storage_.size());
    return std::make_shared<const SampleBoolColumn>(column_detail::copyRange(storage_, start, end));
  }

 private:
  std::vector<std::int8_t> storage_;
};

}  // namespace quorvane::samples
