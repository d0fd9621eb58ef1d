/*
 * Turns a list of GPS rows into plain arrays, one entry per row, so that numeric steps can loop
 * over values. GpsRowColumns looks once for a table behind the list: with one it decodes whole
 * columns, without one it asks row by row. GpsColumnMemo sits on top and keeps decoded arrays in
 * slots, each marked with the column objects it came from, so tables that share a column share its
 * decoding. The references the memo returns point into those slots, and a later call for the same
 * channel with another source overwrites what they refer to.
 */
#include "core/features/gps/domain/gps_row_columns.h"

#include <algorithm>
#include <span>

#include "core/features/gps/domain/gps_device_clock.h"
#include "core/features/gps/domain/position_fixes.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/platform/numeric/integer_division.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::SessionGpsSample;

// Row-by-row counterpart of a table's double column. The switch has no default label, so a
// compiler that checks enum switches can point out a channel added without a case; a value outside
// the enum ends in no value.
std::optional<double> channelOf(const samples::SessionGpsSample& row, samples::GpsDoubleChannel channel) {
  switch (channel) {
    case samples::GpsDoubleChannel::latitude: return row.latitude();
    case samples::GpsDoubleChannel::longitude: return row.longitude();
    case samples::GpsDoubleChannel::altitudeMetres: return row.altitudeMetres();
    case samples::GpsDoubleChannel::wgsAltitudeMetres: return row.wgsAltitudeMetres();
    case samples::GpsDoubleChannel::verticalAccuracyMetres: return row.verticalAccuracyMetres();
    case samples::GpsDoubleChannel::speedKph: return row.speedKph();
    case samples::GpsDoubleChannel::headingDegrees: return row.headingDegrees();
    case samples::GpsDoubleChannel::horizontalAccuracyMetres: return row.horizontalAccuracyMetres();
    case samples::GpsDoubleChannel::speedAccuracyKph: return row.speedAccuracyKph();
    case samples::GpsDoubleChannel::headingAccuracyDegrees: return row.headingAccuracyDegrees();
    case samples::GpsDoubleChannel::positionDilutionOfPrecision: return row.positionDilutionOfPrecision();
    case samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared:
      return row.accelerationXMetresPerSecondSquared();
    case samples::GpsDoubleChannel::accelerationYMetresPerSecondSquared:
      return row.accelerationYMetresPerSecondSquared();
    case samples::GpsDoubleChannel::accelerationZMetresPerSecondSquared:
      return row.accelerationZMetresPerSecondSquared();
    case samples::GpsDoubleChannel::rotationRateXDegreesPerSecond: return row.rotationRateXDegreesPerSecond();
    case samples::GpsDoubleChannel::rotationRateYDegreesPerSecond: return row.rotationRateYDegreesPerSecond();
    case samples::GpsDoubleChannel::rotationRateZDegreesPerSecond: return row.rotationRateZDegreesPerSecond();
  }
  return std::nullopt;
}

// Decodes a whole column at once; reading entry by entry costs a dispatch per row.
template <typename Column>
auto readAll(const Column& column, std::size_t size) {
  // Rows beyond the column's end stay absent: with size 5 and a column of 3 rows, the last two
  // entries are nullopt.
  std::vector<std::optional<typename Column::Value>> out(size);
  column.decodeInto(std::span(out).first(std::min(size, column.rowCount())));
  return out;
}

}  // namespace

// Borrowed pointer: it does not keep the table alive, so the row list has to outlive any use of
// it. The cast tells a table's own list from any other by its dynamic type.
const samples::GpsSampleTable* tableBehindRows(const samples::GpsSampleList& rows) {
  const auto* tableRows = dynamic_cast<const samples::GpsTableRows*>(&rows);
  return tableRows ? tableRows->table().get() : nullptr;
}

std::vector<std::int64_t> GpsRowColumns::elapsedMs() const {
  std::vector<std::int64_t> out(size_);
  if (table_) {
    const auto values = readAll(*table_->elapsedMsColumn(), size_);
    // The result has no way to say "missing", so an absent entry reads as 0.
    for (std::size_t i = 0; i < size_; ++i) out[i] = values[i].value_or(0);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].elapsedMs();
  }
  return out;
}

std::vector<std::optional<std::int64_t>> GpsRowColumns::gpsWeekTimeMs() const {
  if (table_) {
    const auto& column = table_->intColumn(samples::GpsIntChannel::gpsWeekTimeMs);
    if (column) return readAll(*column, size_);
    // A table without this column still yields one absent entry per row, so callers can index by
    // row without checking the length.
    return std::vector<std::optional<std::int64_t>>(size_);
  }
  std::vector<std::optional<std::int64_t>> out(size_);
  for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].gpsWeekTimeMs();
  return out;
}

std::vector<std::optional<double>> GpsRowColumns::doubles(samples::GpsDoubleChannel channel) const {
  if (table_) {
    const auto& column = table_->doubleColumn(channel);
    if (column) return readAll(*column, size_);
    return std::vector<std::optional<double>>(size_);
  }
  std::vector<std::optional<double>> out(size_);
  for (std::size_t i = 0; i < size_; ++i) out[i] = channelOf(rows_[i], channel);
  return out;
}

std::vector<std::optional<bool>> GpsRowColumns::freshPositionFix() const {
  std::vector<std::optional<bool>> out;
  if (table_) {
    const auto& column = table_->extras().freshPositionFix;
    // Unlike the other readers, a missing column gives a zero-length array here.
    // positionFixFlagsOf and the repeated-instant repair test for exactly that to tell "no flags
    // at all" from "flag absent on this row".
    if (!column) return out;
    out.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) out[i] = (*column)[i];
  } else {
    out.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].isFreshPositionFix();
  }
  return out;
}

std::vector<std::uint8_t> GpsRowColumns::positionFixFlags() const {
  std::vector<std::uint8_t> flags(size_, 0);
  // A table with a session axis already knows which rows are fixes, so its answer is taken and no
  // position is decoded.
  if (table_ && table_->sessionAxis()) {
    const samples::GpsSessionAxis& axis = *table_->sessionAxis();
    for (std::size_t i = 0; i < size_; ++i) flags[i] = axis.isFixAt(i) ? 1 : 0;
    return flags;
  }
  return positionFixFlagsOf(doubles(samples::GpsDoubleChannel::latitude),
                            doubles(samples::GpsDoubleChannel::longitude), freshPositionFix());
}

// One scanner is fed the rows strictly in order, so its verdict on a row can depend on the rows
// before it; do not split or reorder the loop. Latitude sets the length: longitude must be at
// least as long, and freshFix either empty or at least as long.
std::vector<std::uint8_t> positionFixFlagsOf(std::span<const std::optional<double>> latitude,
                                             std::span<const std::optional<double>> longitude,
                                             std::span<const std::optional<bool>> freshFix) {
  std::vector<std::uint8_t> flags(latitude.size(), 0);
  const std::optional<bool> noFlag;
  PositionFixScanner scanner;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    flags[i] = scanner.next(latitude[i], longitude[i], freshFix.empty() ? noFlag : freshFix[i]) ? 1 : 0;
  }
  return flags;
}

// Reuses the slot only when the source is a table's and equals the stored one. Columns compare by
// address, so equal values in another object are decoded again, while a column missing both times
// matches as null, which is right because both decode to absent entries. A slot never filled has
// no source and cannot match. The values are assigned before the source, so if read throws, the
// old pair stays consistent.
template <typename Value, typename Read>
const std::vector<Value>& GpsColumnMemo::cached(Slot<Value>& slot, Source source, Read read) {
  if (!source.fromTable || slot.source != source) {
    slot.values = read();
    slot.source = std::move(source);
  }
  return slot.values;
}

const std::vector<std::optional<double>>& GpsColumnMemo::doubles(const GpsRowColumns& columns,
                                                                  samples::GpsDoubleChannel channel) {
  const samples::GpsSampleTable* table = columns.table();
  Source source{{}, columns.size(), table != nullptr};
  if (table) source.columns = {table->doubleColumn(channel)};
  // Each channel has its own map node, so references to several channels can be held together:
  // adding another channel does not move them.
  return cached(doubles_[channel], std::move(source), [&] { return columns.doubles(channel); });
}

const std::vector<std::optional<std::int64_t>>& GpsColumnMemo::gpsWeekTimeMs(const GpsRowColumns& columns) {
  const samples::GpsSampleTable* table = columns.table();
  Source source{{}, columns.size(), table != nullptr};
  if (table) source.columns = {table->intColumn(samples::GpsIntChannel::gpsWeekTimeMs)};
  return cached(weekTime_, std::move(source), [&] { return columns.gpsWeekTimeMs(); });
}

const std::vector<double>& GpsColumnMemo::workingTimesMs(const GpsRowColumns& columns) {
  const auto& weekTime = gpsWeekTimeMs(columns);
  // Working times derive from the time of week alone, so they reuse its source as their key. The
  // call above must come first: it fills weekTime_.source, which is dereferenced here.
  return cached(workingTimes_, *weekTime_.source, [&] { return gpsWorkingTimesMs(weekTime); });
}

const std::vector<std::uint8_t>& GpsColumnMemo::positionFixFlags(const GpsRowColumns& columns) {
  const samples::GpsSampleTable* table = columns.table();
  Source source{{}, columns.size(), table != nullptr};
  if (table && table->sessionAxis()) {
    // Keyed on the axis alone, one object against three below, so flags found one way are never
    // taken for flags found the other way.
    source.columns = {table->sessionAxis()};
    return cached(fixFlags_, std::move(source), [&] { return columns.positionFixFlags(); });
  }
  if (table) {
    source.columns = {table->doubleColumn(samples::GpsDoubleChannel::latitude),
                      table->doubleColumn(samples::GpsDoubleChannel::longitude), table->extras().freshPositionFix};
  }
  // Goes through the memo's own doubles rather than GpsRowColumns::positionFixFlags, so latitude
  // and longitude decoded for another step are reused.
  return cached(fixFlags_, std::move(source), [&] {
    return positionFixFlagsOf(doubles(columns, samples::GpsDoubleChannel::latitude),
                              doubles(columns, samples::GpsDoubleChannel::longitude), columns.freshPositionFix());
  });
}

std::int64_t timestampMsOf(const samples::SessionGpsSample& row) {
  const std::int64_t micros = row.isTableRow() ? row.table()->timestampMicrosAt(row.rowIndex())
                                               : row.timestamp().microsecondsSinceEpoch();
  // Rounds towards minus infinity: -1500 microseconds become -2 ms, where plain division would
  // give -1, so times before the epoch round the same way as later ones.
  return floorDiv(micros, 1000);
}

samples::SampleDoubleColumn::Ptr doubleColumnOf(const std::vector<std::optional<double>>& values) {
  samples::SampleDoubleColumnBuilder builder(values.size());
  // Absent entries are added as well, which keeps entry i of the column on row i.
  for (const auto& value : values) builder.add(value);
  return builder.build();
}

}  // namespace quorvane::gps
