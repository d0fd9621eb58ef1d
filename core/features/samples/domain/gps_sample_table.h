#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_session_axis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/sample_bool_column.h"
#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_offset_column.h"
#include "core/features/samples/domain/sample_table_support.h"

namespace quorvane::samples {

// Real channels of a GPS table, in column order.
enum class GpsDoubleChannel : std::size_t {
  latitude,
  longitude,
  altitudeMetres,
  wgsAltitudeMetres,
  verticalAccuracyMetres,
  speedKph,
  headingDegrees,
  horizontalAccuracyMetres,
  speedAccuracyKph,
  headingAccuracyDegrees,
  positionDilutionOfPrecision,
  accelerationXMetresPerSecondSquared,
  accelerationYMetresPerSecondSquared,
  accelerationZMetresPerSecondSquared,
  rotationRateXDegreesPerSecond,
  rotationRateYDegreesPerSecond,
  rotationRateZDegreesPerSecond,
};

// Integer channels of a GPS table, in column order; the receiver's status words
// are kept as delivered.
enum class GpsIntChannel : std::size_t {
  gpsWeekTimeMs,
  timeAccuracyNanoseconds,
  utcNanoseconds,
  validityFlags,
  fixStatus,
  fixStatusFlags,
  dateTimeFlags,
  satelliteCount,
  latLonFlags,
  differentialCorrectionAge,
};

// A session's GPS and motion samples as compact columns, one entry per row.
// Built once by GpsSampleTableBuilder and never changed: every correction
// makes a new table that shares the unchanged columns. Rows are read through
// `rows()`, a read-only list of light views. Always held through Ptr.
class GpsSampleTable : public std::enable_shared_from_this<GpsSampleTable> {
 public:
  using Ptr = std::shared_ptr<const GpsSampleTable>;
  static constexpr std::size_t kDoubleColumnCount = 17;
  static constexpr std::size_t kIntColumnCount = 10;
  using DoubleColumns = std::array<SampleDoubleColumn::Ptr, kDoubleColumnCount>;
  using IntColumns = std::array<SampleIntColumn::Ptr, kIntColumnCount>;
  using CustomFieldsByRow = std::map<std::size_t, SampleCustomFields>;

  // Everything a table holds. The timestamps are stored against the anchor's
  // elapsed milliseconds × 1000; in a GPS table the anchor is the elapsed column.
  struct Parts {
    std::size_t rowCount = 0;
    bool isInReceiptOrder = true;
    SampleIntColumn::Ptr elapsedMs;
    SampleOffsetColumn::Ptr timestamps;
    SampleIntColumn::Ptr timestampAnchor;
    SampleBoolColumn::Ptr timestampIsLocal;
    DoubleColumns doubles;
    IntColumns ints;
    SampleBoolColumn::Ptr freshPositionFix;
    std::shared_ptr<const CustomFieldsByRow> customFields;
    std::int64_t deliveryLagMs = 0;
    SampleIntColumn::Ptr deliveryLagColumn;
    GpsSessionAxis::Ptr sessionAxis;
  };

  static Ptr make(Parts parts);

  GpsSampleTable(const GpsSampleTable&) = delete;
  GpsSampleTable& operator=(const GpsSampleTable&) = delete;

  // The read-only list of every row; the same object at every call.
  GpsSampleListPtr rows() const;

  std::size_t rowCount() const { return parts_.rowCount; }
  bool isInReceiptOrder() const { return parts_.isInReceiptOrder; }
  std::int64_t deliveryLagMs() const { return parts_.deliveryLagMs; }
  const GpsSessionAxis::Ptr& sessionAxis() const { return parts_.sessionAxis; }
  // Rows with custom fields, by row; null when no row has any.
  const std::shared_ptr<const CustomFieldsByRow>& customFields() const { return parts_.customFields; }
  const Parts& parts() const { return parts_; }

  std::int64_t elapsedMsAt(std::size_t row) const { return (*parts_.elapsedMs)[row].value_or(0); }
  std::int64_t timestampMicrosAt(std::size_t row) const;
  DateTime timestampAt(std::size_t row) const;
  std::optional<double> doubleAt(GpsDoubleChannel channel, std::size_t row) const {
    const auto& column = parts_.doubles[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  std::optional<std::int64_t> intAt(GpsIntChannel channel, std::size_t row) const {
    const auto& column = parts_.ints[static_cast<std::size_t>(channel)];
    if (!column) return std::nullopt;
    return (*column)[row];
  }
  std::optional<bool> isFreshPositionFixAt(std::size_t row) const;
  SampleCustomFields customFieldsAt(std::size_t row) const;
  std::int64_t deliveryLagMsAt(std::size_t row) const;
  // Every value of a row, read once.
  GpsSampleFields fieldsAt(std::size_t row) const;

  std::optional<double> latitudeAt(std::size_t row) const { return doubleAt(GpsDoubleChannel::latitude, row); }
  std::optional<double> longitudeAt(std::size_t row) const { return doubleAt(GpsDoubleChannel::longitude, row); }
  std::optional<double> speedKphAt(std::size_t row) const { return doubleAt(GpsDoubleChannel::speedKph, row); }
  std::optional<double> headingDegreesAt(std::size_t row) const {
    return doubleAt(GpsDoubleChannel::headingDegrees, row);
  }
  std::optional<double> accelerationXAt(std::size_t row) const {
    return doubleAt(GpsDoubleChannel::accelerationXMetresPerSecondSquared, row);
  }
  std::optional<double> rotationRateXDegreesPerSecondAt(std::size_t row) const {
    return doubleAt(GpsDoubleChannel::rotationRateXDegreesPerSecond, row);
  }
  std::optional<double> rotationRateYDegreesPerSecondAt(std::size_t row) const {
    return doubleAt(GpsDoubleChannel::rotationRateYDegreesPerSecond, row);
  }
  std::optional<double> rotationRateZDegreesPerSecondAt(std::size_t row) const {
    return doubleAt(GpsDoubleChannel::rotationRateZDegreesPerSecond, row);
  }

  const SampleIntColumn::Ptr& elapsedMsColumn() const { return parts_.elapsedMs; }
  const SampleDoubleColumn::Ptr& doubleColumn(GpsDoubleChannel channel) const {
    return parts_.doubles[static_cast<std::size_t>(channel)];
  }
  const SampleIntColumn::Ptr& intColumn(GpsIntChannel channel) const {
    return parts_.ints[static_cast<std::size_t>(channel)];
  }
  const SampleDoubleColumn::Ptr& accelerationXColumn() const {
    return doubleColumn(GpsDoubleChannel::accelerationXMetresPerSecondSquared);
  }
  const SampleDoubleColumn::Ptr& accelerationYColumn() const {
    return doubleColumn(GpsDoubleChannel::accelerationYMetresPerSecondSquared);
  }
  bool hasRotationRateZ() const { return doubleColumn(GpsDoubleChannel::rotationRateZDegreesPerSecond) != nullptr; }

  // The first row at or after `fromRow` whose elapsed time is at least
  // `elapsedMs`, or the row count. Meaningful only in receipt order.
  std::size_t lowerBoundElapsed(std::int64_t elapsedMs, std::size_t fromRow = 0) const;
  // The rows with startMs ≤ elapsed < endMs; none unless in receipt order.
  std::optional<SampleRowRange> rowRangeBetween(std::int64_t startMs, std::int64_t endMs) const;

  // Rows start … end − 1 as a table of new columns; std::out_of_range outside.
  Ptr slice(std::size_t start, std::size_t end) const;
  // Every row then reads `lagMs`; this very table when nothing changes.
  Ptr withDeliveryLag(std::int64_t lagMs) const;
  // New speed and heading columns (null clears the channel); std::invalid_argument
  // for a column of another row count.
  Ptr withVelocity(SampleDoubleColumn::Ptr speedKph, SampleDoubleColumn::Ptr headingDegrees) const;
  Ptr withDerivedAcceleration(SampleDoubleColumn::Ptr accelerationX, SampleDoubleColumn::Ptr accelerationY) const;
  Ptr withSessionAxis(GpsSessionAxis::Ptr axis) const;

  // Bytes held by the column arrays (shared columns counted in full).
  std::size_t storageBytes() const;

 private:
  struct Key {};

 public:
  GpsSampleTable(Key, Parts parts);

 private:
  Parts parts_;
  mutable GpsTableRows rows_;
};

}  // namespace quorvane::samples
