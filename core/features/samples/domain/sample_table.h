#pragma once

// One columnar table design for every sample stream. A schema names the
// stream's row struct, its sample record, its real and integer channels (in
// column order) and the extra columns only that stream has; SampleTable holds
// the columns every stream shares and answers the questions every stream
// shares. GpsSampleTable, ObdSampleTable and HeartRateSampleTable are its
// instances.
//
// A schema provides:
//   Fields                the one row struct, to build a row and to read one back
//   Record                the sample record whose table views the row list hands out
//   DoubleChannel, IntChannel, kDoubleChannels, kIntChannels
//                         the channel enums and, per channel, the Fields member
//   Extras                the stream's own columns, copied with the table
//   ExtrasBuilder         fills Extras row by row
//   Members               a base class with the stream's own accessors and
//                         copies, and the static extras rules the table needs:
//                         sliceExtras, extrasStorageBytes and readExtras

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "core/features/samples/domain/sample_bool_column.h"
#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/features/samples/domain/sample_offset_column.h"
#include "core/features/samples/domain/sample_record.h"
#include "core/features/samples/domain/sample_table_support.h"

namespace quorvane::samples {

template <typename Schema>
class SampleTable;

// The read-only list over every row of a table. Owned by its table, which
// hands it out as the same object at every call.
template <typename Schema>
class SampleTableRows final : public SampleList<typename Schema::Record> {
 public:
  using Record = typename Schema::Record;

  explicit SampleTableRows(const SampleTable<Schema>* table) : table_(table) {}

  std::size_t size() const override { return table_->rowCount(); }
  Record operator[](std::size_t index) const override {
    this->checkIndex(index, table_->rowCount());
    return Record::tableRow(table(), index);
  }

  std::shared_ptr<const SampleTable<Schema>> table() const { return table_->shared_from_this(); }

 private:
  const SampleTable<Schema>* table_;
};

// A stream's samples as compact columns, one entry per row. Built once by
// SampleTableBuilder and never changed: every correction makes a new table
// that shares the unchanged columns. Timestamps are stored against an anchor
// column of elapsed times (the builder's elapsed column), so a table on new
// elapsed times keeps its timestamps. Always held through Ptr.
template <typename Schema>
class SampleTable : public Schema::Members, public std::enable_shared_from_this<SampleTable<Schema>> {
 public:
  using Ptr = std::shared_ptr<const SampleTable>;
  using Fields = typename Schema::Fields;
  using Record = typename Schema::Record;
  using DoubleChannel = typename Schema::DoubleChannel;
  using IntChannel = typename Schema::IntChannel;
  using Extras = typename Schema::Extras;
  using Rows = SampleTableRows<Schema>;
  using ListPtr = std::shared_ptr<SampleList<Record>>;
  static constexpr std::size_t kDoubleColumnCount = Schema::kDoubleChannels.size();
  static constexpr std::size_t kIntColumnCount = Schema::kIntChannels.size();
  using DoubleColumns = std::array<SampleDoubleColumn::Ptr, kDoubleColumnCount>;
  using IntColumns = std::array<SampleIntColumn::Ptr, kIntColumnCount>;

  // Everything a table holds.
  struct Parts {
    std::size_t rowCount = 0;
    bool isInReceiptOrder = true;
    SampleIntColumn::Ptr elapsedMs;
    // Microseconds since the epoch against timestampAnchor × 1000.
    SampleOffsetColumn::Ptr timestamps;
    SampleIntColumn::Ptr timestampAnchor;
    SampleBoolColumn::Ptr timestampIsLocal;
    DoubleColumns doubles;
    IntColumns ints;
    Extras extras;
  };

  static Ptr make(Parts parts) { return std::make_shared<const SampleTable>(Key{}, std::move(parts)); }

  SampleTable(const SampleTable&) = delete;
  SampleTable& operator=(const SampleTable&) = delete;

  // The read-only list of every row; the same object at every call. Shares
  // ownership of the table, so the list keeps its table alive.
  ListPtr rows() const { return ListPtr(this->shared_from_this(), &rows_); }

  std::size_t rowCount() const { return parts_.rowCount; }
  bool isInReceiptOrder() const { return parts_.isInReceiptOrder; }
  const Parts& parts() const { return parts_; }
  const Extras& extras() const { return parts_.extras; }

  std::int64_t elapsedMsAt(std::size_t row) const { return (*parts_.elapsedMs)[row].value_or(0); }
  std::int64_t timestampMicrosAt(std::size_t row) const {
    const std::int64_t reference = (*parts_.timestampAnchor)[row].value_or(0) * 1000;
    return parts_.timestamps->at(row, reference).value_or(reference);
  }
  DateTime timestampAt(std::size_t row) const {
    const bool isLocal = parts_.timestampIsLocal && (*parts_.timestampIsLocal)[row].value_or(false);
    return table_detail::utcOrLocal(timestampMicrosAt(row), isLocal);
  }
  std::optional<double> doubleAt(DoubleChannel channel, std::size_t row) const {
    const auto& column = parts_.doubles[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  std::optional<std::int64_t> intAt(IntChannel channel, std::size_t row) const {
    const auto& column = parts_.ints[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  // Every value of a row, read once.
  Fields fieldsAt(std::size_t row) const {
    Fields f;
    f.elapsedMs = elapsedMsAt(row);
    f.timestamp = timestampAt(row);
    for (std::size_t i = 0; i < kDoubleColumnCount; ++i) {
      if (parts_.doubles[i]) f.*Schema::kDoubleChannels[i] = (*parts_.doubles[i])[row];
    }
    for (std::size_t i = 0; i < kIntColumnCount; ++i) {
      if (parts_.ints[i]) f.*Schema::kIntChannels[i] = (*parts_.ints[i])[row];
    }
    Schema::Members::readExtras(*this, row, f);
    return f;
  }

  const SampleIntColumn::Ptr& elapsedMsColumn() const { return parts_.elapsedMs; }
  const SampleDoubleColumn::Ptr& doubleColumn(DoubleChannel channel) const {
    return parts_.doubles[static_cast<std::size_t>(channel)];
  }
  const SampleIntColumn::Ptr& intColumn(IntChannel channel) const {
    return parts_.ints[static_cast<std::size_t>(channel)];
  }
  // Unchecked readers of one channel, for loops over many rows; a channel
  // without a column gives a view that reads null everywhere.
  SampleDoubleColumnView column(DoubleChannel channel) const {
    return SampleDoubleColumnView(doubleColumn(channel).get());
  }
  SampleIntColumnView column(IntChannel channel) const { return SampleIntColumnView(intColumn(channel).get()); }
  SampleIntColumnView elapsedMsView() const { return SampleIntColumnView(parts_.elapsedMs.get()); }

  // The first row at or after `fromRow` whose elapsed time is at least
  // `elapsedMs`, or the row count. Meaningful only in receipt order.
  std::size_t lowerBoundElapsed(std::int64_t elapsedMs, std::size_t fromRow = 0) const {
    return table_detail::lowerBoundElapsed(*parts_.elapsedMs, elapsedMs, fromRow);
  }
  // The rows with startMs ≤ elapsed < endMs; none unless in receipt order.
  std::optional<SampleRowRange> rowRangeBetween(std::int64_t startMs, std::int64_t endMs) const {
    return table_detail::rowRangeBetween(*parts_.elapsedMs, parts_.isInReceiptOrder, startMs, endMs);
  }

  // Rows start … end − 1 as a table of new columns; std::out_of_range outside.
  Ptr slice(std::size_t start, std::size_t end) const {
    using table_detail::sliced;
    table_detail::checkTableRange(start, end, parts_.rowCount);
    Parts p;
    p.rowCount = end - start;
    p.isInReceiptOrder = parts_.isInReceiptOrder;
    p.elapsedMs = parts_.elapsedMs->slice(start, end);
    p.timestamps = parts_.timestamps->slice(start, end);
    p.timestampAnchor =
        parts_.timestampAnchor == parts_.elapsedMs ? p.elapsedMs : parts_.timestampAnchor->slice(start, end);
    p.timestampIsLocal = sliced(parts_.timestampIsLocal, start, end);
    for (std::size_t i = 0; i < kDoubleColumnCount; ++i) p.doubles[i] = sliced(parts_.doubles[i], start, end);
    for (std::size_t i = 0; i < kIntColumnCount; ++i) p.ints[i] = sliced(parts_.ints[i], start, end);
    p.extras = Schema::Members::sliceExtras(parts_.extras, start, end);
    return make(std::move(p));
  }

  // A copy with the given channels on new columns (null clears a channel);
  // every other column is shared. std::invalid_argument for a column of
  // another row count.
  Ptr withDoubleColumns(std::initializer_list<std::pair<DoubleChannel, SampleDoubleColumn::Ptr>> columns) const {
    Parts p = parts_;
    for (const auto& [channel, column] : columns) {
      checkColumnLength(column);
      p.doubles[static_cast<std::size_t>(channel)] = column;
    }
    return make(std::move(p));
  }
  Ptr withIntColumn(IntChannel channel, SampleIntColumn::Ptr column) const {
    checkColumnLength(column);
    Parts p = parts_;
    p.ints[static_cast<std::size_t>(channel)] = std::move(column);
    return make(std::move(p));
  }
  // A copy whose timestamps lie `micros` later (earlier when negative); every other column is shared.
  Ptr withTimestampsShifted(std::int64_t micros) const {
    Parts p = parts_;
    p.timestamps = parts_.timestamps->shifted(micros);
    return make(std::move(p));
  }
  // A copy with other stream extras; every column is shared.
  Ptr withExtras(Extras extras) const {
    Parts p = parts_;
    p.extras = std::move(extras);
    return make(std::move(p));
  }

  // Bytes held by the column arrays (shared columns counted in full).
  std::size_t storageBytes() const {
    std::size_t bytes = parts_.elapsedMs->storageBytes() + parts_.timestamps->storageBytes();
    if (parts_.timestampAnchor != parts_.elapsedMs) bytes += parts_.timestampAnchor->storageBytes();
    if (parts_.timestampIsLocal) bytes += parts_.timestampIsLocal->storageBytes();
    for (const auto& c : parts_.doubles) bytes += c ? c->storageBytes() : 0;
    for (const auto& c : parts_.ints) bytes += c ? c->storageBytes() : 0;
    return bytes + Schema::Members::extrasStorageBytes(parts_.extras);
  }

 private:
  struct Key {};

  template <typename ColumnPtr>
  void checkColumnLength(const ColumnPtr& column) const {
    table_detail::checkLength(column ? std::optional(column->rowCount()) : std::nullopt, parts_.rowCount);
  }

 public:
  SampleTable(Key, Parts parts) : parts_(std::move(parts)), rows_(this) {}

 private:
  Parts parts_;
  mutable Rows rows_;
};

}  // namespace quorvane::samples

namespace quorvane::samples {

template <typename Fields, typename Table>
std::int64_t SampleRecord<Fields, Table>::elapsedMs() const {
  return table_ ? table_->elapsedMsAt(row_) : fields_->elapsedMs;
}

template <typename Fields, typename Table>
DateTime SampleRecord<Fields, Table>::timestamp() const {
  return table_ ? table_->timestampAt(row_) : fields_->timestamp;
}

template <typename Fields, typename Table>
Fields SampleRecord<Fields, Table>::fields() const {
  return table_ ? table_->fieldsAt(row_) : *fields_;
}

}  // namespace quorvane::samples
