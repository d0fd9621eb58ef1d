#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/features/samples/domain/column_builder_array.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"
#include "core/features/samples/domain/sample_table.h"

namespace quorvane::samples {

// Fills a SampleTable row by row from the schema's row struct; a channel left
// out adds null. The table is in receipt order while no row's elapsed time is
// below the one before it; a stream whose timestamps are all UTC keeps no
// local-time flags. A builder makes one table.
template <typename Schema>
class SampleTableBuilder {
 public:
  using Table = SampleTable<Schema>;
  using Fields = typename Schema::Fields;

  explicit SampleTableBuilder(std::size_t capacityHint = 0)
      : elapsedMs_(capacityHint),
        timestamps_(capacityHint),
        timestampIsLocal_(capacityHint),
        doubles_(makeColumnBuilders<SampleDoubleColumnBuilder, Table::kDoubleColumnCount>(capacityHint)),
        ints_(makeColumnBuilders<SampleIntColumnBuilder, Table::kIntColumnCount>(capacityHint)),
        extras_(capacityHint) {}

  void add(const Fields& row) { extras_.add(row, addShared(row), rowCount_++); }
  // Takes over the row's owned values (custom fields) instead of copying them.
  void add(Fields&& row) {
    const std::int64_t timestampMicros = addShared(row);
    extras_.add(std::move(row), timestampMicros, rowCount_++);
  }
  // Appends a sample's values as one row.
  void addSample(const typename Schema::Record& sample) { add(sample.fields()); }

  // Column-direct filling, for decoders that read each value straight into its column with no row struct:
  // startRow with the row's times, then at most one add to any channel's column, then finishRow with the
  // stream's own values (the extras builder's addColumns), which also adds null to every channel left out.
  // The table is the one add() of the same rows would build.
  void startRow(std::int64_t elapsedMs, const DateTime& timestamp) {
    if (lastElapsedMs_ && elapsedMs < *lastElapsedMs_) isInReceiptOrder_ = false;
    lastElapsedMs_ = elapsedMs;
    elapsedMs_.addValue(elapsedMs);
    rowTimestampMicros_ = timestamp.microsecondsSinceEpoch();
    timestamps_.add(rowTimestampMicros_, elapsedMs * 1000);
    timestampIsLocal_.add(timestamp.isUtc() ? std::nullopt : std::optional<bool>(true));
  }
  SampleDoubleColumnBuilder& column(typename Schema::DoubleChannel channel) {
    return doubles_[static_cast<std::size_t>(channel)];
  }
  SampleIntColumnBuilder& column(typename Schema::IntChannel channel) {
    return ints_[static_cast<std::size_t>(channel)];
  }
  template <typename... ExtraValues>
  void finishRow(ExtraValues&&... extraValues) {
    for (auto& c : doubles_) {
      if (c.rowCount() == rowCount_) c.add(std::nullopt);
    }
    for (auto& c : ints_) {
      if (c.rowCount() == rowCount_) c.add(std::nullopt);
    }
    extras_.addColumns(std::forward<ExtraValues>(extraValues)..., rowTimestampMicros_, rowCount_++);
  }

  // Appends every row of a table a builder of this schema made (timestamps on its own elapsed times), in
  // order: the builder ends as add() of each of those rows would leave it, while columns in the form this
  // builder keeps are copied whole. Joins the tables of a file decoded in pieces.
  void append(const Table& table)
    requires requires(typename Schema::ExtrasBuilder& extras, const typename Schema::Extras& values) {
      extras.append(values, std::size_t{}, std::size_t{});
    }
  {
    const auto& p = table.parts();
    const std::size_t rows = p.rowCount;
    if (rows == 0) return;
    if (p.timestampAnchor != p.elapsedMs) {
      for (std::size_t i = 0; i < rows; ++i) add(table.fieldsAt(i));
      return;
    }
    if (!p.isInReceiptOrder || (lastElapsedMs_ && table.elapsedMsAt(0) < *lastElapsedMs_)) isInReceiptOrder_ = false;
    lastElapsedMs_ = table.elapsedMsAt(rows - 1);
    elapsedMs_.append(p.elapsedMs.get(), rows);
    timestamps_.append(p.timestamps && p.timestamps->rowCount() == rows ? p.timestamps.get() : nullptr, rows);
    timestampIsLocal_.append(p.timestampIsLocal.get(), rows);
    for (std::size_t i = 0; i < Table::kDoubleColumnCount; ++i) doubles_[i].append(p.doubles[i].get(), rows);
    for (std::size_t i = 0; i < Table::kIntColumnCount; ++i) ints_[i].append(p.ints[i].get(), rows);
    extras_.append(p.extras, rowCount_, rows);
    rowCount_ += rows;
  }

  typename Table::Ptr build() {
    typename Table::Parts p;
    p.rowCount = rowCount_;
    p.isInReceiptOrder = isInReceiptOrder_;
    p.elapsedMs = elapsedMs_.build();
    if (!p.elapsedMs) p.elapsedMs = SampleIntColumn::empty();
    p.timestamps = timestamps_.build();
    if (!p.timestamps) p.timestamps = SampleOffsetColumn::empty();
    p.timestampAnchor = p.elapsedMs;
    p.timestampIsLocal = timestampIsLocal_.build();
    for (std::size_t i = 0; i < Table::kDoubleColumnCount; ++i) p.doubles[i] = doubles_[i].build();
    for (std::size_t i = 0; i < Table::kIntColumnCount; ++i) p.ints[i] = ints_[i].build();
    p.extras = extras_.build();
    return Table::make(std::move(p));
  }

  std::size_t rowCount() const { return rowCount_; }

 private:
  // Adds the columns every stream has; returns the row's timestamp in
  // microseconds since the epoch, which stream extras may be stored against.
  std::int64_t addShared(const Fields& row) {
    if (lastElapsedMs_ && row.elapsedMs < *lastElapsedMs_) isInReceiptOrder_ = false;
    lastElapsedMs_ = row.elapsedMs;
    elapsedMs_.addValue(row.elapsedMs);
    const std::int64_t timestampMicros = row.timestamp.microsecondsSinceEpoch();
    timestamps_.add(timestampMicros, row.elapsedMs * 1000);
    timestampIsLocal_.add(row.timestamp.isUtc() ? std::nullopt : std::optional<bool>(true));
    addChannels(row, std::make_index_sequence<Table::kDoubleColumnCount>(),
                std::make_index_sequence<Table::kIntColumnCount>());
    return timestampMicros;
  }

  // Unrolled at compile time, so each channel is a direct member read.
  template <std::size_t... D, std::size_t... I>
  void addChannels(const Fields& row, std::index_sequence<D...>, std::index_sequence<I...>) {
    (doubles_[D].add(row.*Schema::kDoubleChannels[D]), ...);
    (ints_[I].add(row.*Schema::kIntChannels[I]), ...);
  }

  SampleIntColumnBuilder elapsedMs_;
  SampleOffsetColumnBuilder timestamps_;
  SampleBoolColumnBuilder timestampIsLocal_;
  std::array<SampleDoubleColumnBuilder, Table::kDoubleColumnCount> doubles_;
  std::array<SampleIntColumnBuilder, Table::kIntColumnCount> ints_;
  typename Schema::ExtrasBuilder extras_;
  std::size_t rowCount_ = 0;
  std::int64_t rowTimestampMicros_ = 0;
  std::optional<std::int64_t> lastElapsedMs_;
  bool isInReceiptOrder_ = true;
};

}  // namespace quorvane::samples
