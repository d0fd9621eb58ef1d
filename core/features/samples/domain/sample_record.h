#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/platform/time/date_time.h"

namespace quorvane::samples {

// What every sample record is: either a stored record of its values (the
// stream's row struct) or a light view of one row of a table that reads the
// table's columns on demand. Both answer the same accessors; cheap to copy.
// The member definitions that read the table are in sample_table.h, and each
// stream instantiates them once next to its table.
template <typename Fields, typename Table>
class SampleRecord {
 public:
  explicit SampleRecord(Fields fields) : fields_(std::make_shared<const Fields>(std::move(fields))) {}

  std::int64_t elapsedMs() const;
  DateTime timestamp() const;

  // Table views: the table and row they read; null / 0 for a stored sample.
  bool isTableRow() const { return static_cast<bool>(table_); }
  const std::shared_ptr<const Table>& table() const { return table_; }
  std::size_t rowIndex() const { return row_; }

  // Every value, read once.
  Fields fields() const;

  // Whether both refer to the same record or the same row of the same table.
  bool isSameObject(const SampleRecord& other) const {
    return fields_ == other.fields_ && table_.get() == other.table_.get() && row_ == other.row_;
  }

  // Table views are equal only to views of the same row of the identical
  // table; stored samples compare their values. A view never equals a stored
  // sample.
  bool operator==(const SampleRecord& other) const {
    if (table_ || other.table_) return table_.get() == other.table_.get() && row_ == other.row_;
    return fields_ == other.fields_ || *fields_ == *other.fields_;
  }
  std::size_t hash() const {
    if (table_) return std::hash<const void*>()(table_.get()) * 31 + std::hash<std::size_t>()(row_);
    return std::hash<std::int64_t>()(fields_->elapsedMs) * 31 +
           std::hash<std::int64_t>()(fields_->timestamp.fieldMicroseconds());
  }

 protected:
  SampleRecord(std::shared_ptr<const Table> table, std::size_t row) : table_(std::move(table)), row_(row) {}

  std::shared_ptr<const Fields> fields_;
  std::shared_ptr<const Table> table_;
  std::size_t row_ = 0;
};

}  // namespace quorvane::samples
