#include "core/features/gps/domain/gps_row_columns.h"

#include "core/platform/numeric/integer_division.h"

#include <type_traits>
#include <variant>

#include "core/features/gps/domain/position_fixes.h"
#include "core/features/session/domain/sample_double_column_builder.h"

namespace quorvane::gps {
namespace {

using session::GpsDoubleChannel;
using session::SessionGpsSample;

std::optional<double> channelOf(const SessionGpsSample& row, GpsDoubleChannel channel) {
  switch (channel) {
    case GpsDoubleChannel::latitude: return row.latitude();
    case GpsDoubleChannel::longitude: return row.longitude();
    case GpsDoubleChannel::altitudeMetres: return row.altitudeMetres();
    case GpsDoubleChannel::wgsAltitudeMetres: return row.wgsAltitudeMetres();
    case GpsDoubleChannel::verticalAccuracyMetres: return row.verticalAccuracyMetres();
    case GpsDoubleChannel::speedKph: return row.speedKph();
    case GpsDoubleChannel::headingDegrees: return row.headingDegrees();
    case GpsDoubleChannel::horizontalAccuracyMetres: return row.horizontalAccuracyMetres();
    case GpsDoubleChannel::speedAccuracyKph: return row.speedAccuracyKph();
    case GpsDoubleChannel::headingAccuracyDegrees: return row.headingAccuracyDegrees();
    case GpsDoubleChannel::positionDilutionOfPrecision: return row.positionDilutionOfPrecision();
    case GpsDoubleChannel::accelerationXMetresPerSecondSquared: return row.accelerationXMetresPerSecondSquared();
    case GpsDoubleChannel::accelerationYMetresPerSecondSquared: return row.accelerationYMetresPerSecondSquared();
    case GpsDoubleChannel::accelerationZMetresPerSecondSquared: return row.accelerationZMetresPerSecondSquared();
    case GpsDoubleChannel::rotationRateXDegreesPerSecond: return row.rotationRateXDegreesPerSecond();
    case GpsDoubleChannel::rotationRateYDegreesPerSecond: return row.rotationRateYDegreesPerSecond();
    case GpsDoubleChannel::rotationRateZDegreesPerSecond: return row.rotationRateZDegreesPerSecond();
  }
  return std::nullopt;
}

// Decodes a whole column at once; reading entry by entry costs a dispatch per row.
std::vector<std::optional<double>> readAll(const session::SampleDoubleColumn& column, std::size_t size) {
  std::vector<std::optional<double>> out(size);
  const double scale = column.scale();
  std::visit(
      [&](const auto& storage) {
        using T = typename std::decay_t<decltype(storage)>::value_type;
        if constexpr (std::is_same_v<T, double>) {
          for (std::size_t i = 0; i < size; ++i) {
            if (storage[i] == storage[i]) out[i] = storage[i];
          }
          for (std::size_t row : column.exceptionalRows()) {
            if (row < size) out[row] = storage[row];
          }
        } else {
          constexpr T nullCode = session::column_detail::nullCode<T>();
          constexpr T negativeZero = session::column_detail::negativeZeroCode<T>();
          for (std::size_t i = 0; i < size; ++i) {
            const T code = storage[i];
            if (code > negativeZero) {
              out[i] = static_cast<double>(code) / scale;
            } else if (code != nullCode) {
              out[i] = -0.0;
            }
          }
        }
      },
      column.storage());
  return out;
}

std::vector<std::optional<std::int64_t>> readAll(const session::SampleIntColumn& column, std::size_t size) {
  std::vector<std::optional<std::int64_t>> out(size);
  std::visit(
      [&](const auto& storage) {
        using T = typename std::decay_t<decltype(storage)>::value_type;
        constexpr T nullCode = session::column_detail::nullCode<T>();
        for (std::size_t i = 0; i < size; ++i) {
          if (storage[i] != nullCode) out[i] = static_cast<std::int64_t>(storage[i]);
        }
        if constexpr (std::is_same_v<T, std::int64_t>) {
          for (std::size_t row : column.exceptionalRows()) {
            if (row < size) out[row] = storage[row];
          }
        }
      },
      column.storage());
  return out;
}


}  // namespace

const session::GpsSampleTable* tableBehindRows(const session::GpsSampleList& rows) {
  const auto* tableRows = dynamic_cast<const session::GpsTableRows*>(&rows);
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
    const auto& column = table_->intColumn(session::GpsIntChannel::gpsWeekTimeMs);
    if (column) return readAll(*column, size_);
  } else {
    for (std::size_t i = 0; i < size_; ++i) out[i] = rows_[i].gpsWeekTimeMs();
  }
  return out;
}

std::vector<std::optional<double>> GpsRowColumns::doubles(GpsDoubleChannel channel) const {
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
    const auto& column = table_->parts().freshPositionFix;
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
    const GpsSessionAxis& axis = *table_->sessionAxis();
    for (std::size_t i = 0; i < size_; ++i) flags[i] = axis.isFixAt(i) ? 1 : 0;
    return flags;
  }
  const auto latitude = doubles(GpsDoubleChannel::latitude);
  const auto longitude = doubles(GpsDoubleChannel::longitude);
  const auto fresh = freshPositionFix();
  const std::optional<bool> noFlag;
  PositionFixScanner scanner;
  for (std::size_t i = 0; i < size_; ++i) {
    flags[i] = scanner.next(latitude[i], longitude[i], fresh.empty() ? noFlag : fresh[i]) ? 1 : 0;
  }
  return flags;
}

std::int64_t timestampMsOf(const session::SessionGpsSample& row) {
  const std::int64_t micros = row.isTableRow() ? row.table()->timestampMicrosAt(row.rowIndex())
                                               : row.timestamp().microsecondsSinceEpoch();
  return floorDiv(micros, 1000);
}

session::SampleDoubleColumn::Ptr doubleColumnOf(const std::vector<std::optional<double>>& values) {
  session::SampleDoubleColumnBuilder builder(values.size());
  for (const auto& value : values) builder.add(value);
  return builder.build();
}

}  // namespace quorvane::gps
