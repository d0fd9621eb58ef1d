/*
 * Copies one channel of a sample list at a time into a vector with an entry per row. The
 * constructor looks once for a table behind the list, and that choice decides whether later reads
 * decode a whole column or call each sample's accessor. The list and table are held by raw pointer
 * and the size is taken once, so the list must outlive this object and keep its length.
 */
#include "core/features/obd/domain/obd_row_columns.h"

#include <algorithm>
#include <span>

namespace quorvane {

namespace obd_row_columns {

const samples::ObdSampleTable* obdTableBehindRows(const samples::TelemetrySampleList* rows) {
  // The cast gives null both for a null list and for one that is not a table's rows, which sends
  // reads down the sample-by-sample path.
  const auto* tableRows = dynamic_cast<const samples::ObdTableRows*>(rows);
  return tableRows ? tableRows->table().get() : nullptr;
}

// A null column gives only empty entries. A column shorter than the list leaves the tail empty: 5
// rows over a column of 3 end with two empty entries.
template <typename Column>
std::vector<std::optional<typename Column::Value>> decodeWhole(const Column* column, std::size_t size) {
  std::vector<std::optional<typename Column::Value>> out(size);
  if (column) column->decodeInto(std::span(out).first(std::min(size, column->rowCount())));
  return out;
}

// The record's value of a channel, for lists that are not a table's rows.
std::optional<double> doubleOf(const samples::SessionTelemetrySample& sample, samples::ObdDoubleChannel channel) {
  // The channel list macro expands to one case per channel, so a channel added there needs a
  // sample accessor of the same name.
  switch (channel) {
#define QUORVANE_OBD_READ_DOUBLE(name) \
  case samples::ObdDoubleChannel::name: return sample.name();
    QUORVANE_OBD_DOUBLE_CHANNELS(QUORVANE_OBD_READ_DOUBLE)
#undef QUORVANE_OBD_READ_DOUBLE
  }
  return std::nullopt;
}

std::optional<std::int64_t> intOf(const samples::SessionTelemetrySample& sample, samples::ObdIntChannel channel) {
  switch (channel) {
#define QUORVANE_OBD_READ_INT(name) \
  case samples::ObdIntChannel::name: return sample.name();
    QUORVANE_OBD_INT_CHANNELS(QUORVANE_OBD_READ_INT)
#undef QUORVANE_OBD_READ_INT
  }
  return std::nullopt;
}

}  // namespace obd_row_columns

// A null list gets size 0, which keeps the loops below from ever dereferencing rows_.
ObdRowColumns::ObdRowColumns(const samples::TelemetrySampleList* rows)
    : rows_(rows), table_(obd_row_columns::obdTableBehindRows(rows)), size_(rows ? rows->size() : 0) {}

std::vector<std::int64_t> ObdRowColumns::elapsedMs() const {
  std::vector<std::int64_t> out(size_);
  if (table_) {
    const auto values = obd_row_columns::decodeWhole(table_->elapsedMsColumn().get(), size_);
    // A missing time becomes 0, because this result, unlike doubles and ints, cannot mark a gap.
    for (std::size_t i = 0; i < size_; ++i) out[i] = values[i].value_or(0);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = (*rows_)[i].elapsedMs();
  }
  return out;
}

std::vector<std::optional<double>> ObdRowColumns::doubles(samples::ObdDoubleChannel channel) const {
  if (table_) return obd_row_columns::decodeWhole(table_->doubleColumn(channel).get(), size_);
  std::vector<std::optional<double>> out(size_);
  for (std::size_t i = 0; i < size_; ++i) out[i] = obd_row_columns::doubleOf((*rows_)[i], channel);
  return out;
}

std::vector<std::optional<std::int64_t>> ObdRowColumns::ints(samples::ObdIntChannel channel) const {
  if (table_) return obd_row_columns::decodeWhole(table_->intColumn(channel).get(), size_);
  std::vector<std::optional<std::int64_t>> out(size_);
  for (std::size_t i = 0; i < size_; ++i) out[i] = obd_row_columns::intOf((*rows_)[i], channel);
  return out;
}

}  // namespace quorvane
