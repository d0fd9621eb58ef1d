#include "core/features/gps/domain/gps_row_columns.h"

#include <algorithm>
#include <span>

#include "core/features/gps/domain/position_fixes.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/platform/numeric/integer_division.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::SessionGpsSample;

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
  std::vector<std::optional<typename Column::Value>> out(size);
  column.decodeInto(std::span(out).first(std::min(size, column.rowCount())));
  return out;
}

}  // namespace

const samples::GpsSampleTable* tableBehindRows(const samples::GpsSampleList& rows) {
  const auto* tableRows = dynamic_cast<const samples::GpsTableRows*>(&rows);
  return tableRows ? tableRows->table().get() : nullptr;
}

std::vector<std::int64_t> GpsRowColumns::elapsedMs() const {
  std::vector<std::int64_t> out(size_);
  if (table_) {
    const auto values = readAll(*table_->elapsedMsColumn(), size_);
    for (std::size_t i = 0; i < size_; ++i) out[i] = values[i].value_or(0);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].elapsedMs();
  }
  return out;
}

std::vector<std::optional<std::int64_t>> GpsRowColumns::gpsWeekTimeMs() const {
  std::vector<std::optional<std::int64_t>> out(size_);
  if (table_) {
    const auto& column = table_->intColumn(samples::GpsIntChannel::gpsWeekTimeMs);
    if (column) return readAll(*column, size_);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].gpsWeekTimeMs();
  }
  return out;
}

std::vector<std::optional<double>> GpsRowColumns::doubles(samples::GpsDoubleChannel channel) const {
  std::vector<std::optional<double>> out(size_);
  if (table_) {
    const auto& column = table_->doubleColumn(channel);
    if (column) return readAll(*column, size_);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = channelOf(rows_[i], channel);
  }
  return out;
}

std::vector<std::optional<bool>> GpsRowColumns::freshPositionFix() const {
  std::vector<std::optional<bool>> out;
  if (table_) {
    const auto& column = table_->extras().freshPositionFix;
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
  if (table_ && table_->sessionAxis()) {
    const samples::GpsSessionAxis& axis = *table_->sessionAxis();
    for (std::size_t i = 0; i < size_; ++i) flags[i] = axis.isFixAt(i) ? 1 : 0;
    return flags;
  }
  const auto latitude = doubles(samples::GpsDoubleChannel::latitude);
  const auto longitude = doubles(samples::GpsDoubleChannel::longitude);
  const auto fresh = freshPositionFix();
  const std::optional<bool> noFlag;
  PositionFixScanner scanner;
  for (std::size_t i = 0; i < size_; ++i) {
    flags[i] = scanner.next(latitude[i], longitude[i], fresh.empty() ? noFlag : fresh[i]) ? 1 : 0;
  }
  return flags;
}

std::int64_t timestampMsOf(const samples::SessionGpsSample& row) {
  const std::int64_t micros = row.isTableRow() ? row.table()->timestampMicrosAt(row.rowIndex())
                                               : row.timestamp().microsecondsSinceEpoch();
  return floorDiv(micros, 1000);
}

samples::SampleDoubleColumn::Ptr doubleColumnOf(const std::vector<std::optional<double>>& values) {
  samples::SampleDoubleColumnBuilder builder(values.size());
  for (const auto& value : values) builder.add(value);
  return builder.build();
}

}  // namespace quorvane::gps
