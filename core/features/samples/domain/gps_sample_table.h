#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_session_axis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/sample_table.h"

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

using GpsCustomFieldsByRow = std::map<std::size_t, SampleCustomFields>;

// The columns only a GPS table has.
struct GpsExtraColumns {
  SampleBoolColumn::Ptr freshPositionFix;
  // Rows with custom fields, by row; null when no row has any.
  std::shared_ptr<const GpsCustomFieldsByRow> customFields;
  // The lag of every row without a per-row value.
  std::int64_t deliveryLagMs = 0;
  // Present only when rows differ in their lag.
  SampleIntColumn::Ptr deliveryLagColumn;
  // The per-row session time axis; a built table has none.
  GpsSessionAxis::Ptr sessionAxis;
};

class GpsExtraColumnsBuilder;

// The accessors and copies only a GPS table has; the base of GpsSampleTable.
class GpsSampleTableMembers {
 public:
  using CustomFieldsByRow = GpsCustomFieldsByRow;

  std::int64_t deliveryLagMs() const;
  const GpsSessionAxis::Ptr& sessionAxis() const;
  // Rows with custom fields, by row; null when no row has any.
  const std::shared_ptr<const CustomFieldsByRow>& customFields() const;

  std::optional<bool> isFreshPositionFixAt(std::size_t row) const;
  SampleCustomFields customFieldsAt(std::size_t row) const;
  std::int64_t deliveryLagMsAt(std::size_t row) const;

  std::optional<double> latitudeAt(std::size_t row) const;
  std::optional<double> longitudeAt(std::size_t row) const;
  std::optional<double> speedKphAt(std::size_t row) const;
  std::optional<double> headingDegreesAt(std::size_t row) const;
  std::optional<double> accelerationXAt(std::size_t row) const;
  std::optional<double> rotationRateXDegreesPerSecondAt(std::size_t row) const;
  std::optional<double> rotationRateYDegreesPerSecondAt(std::size_t row) const;
  std::optional<double> rotationRateZDegreesPerSecondAt(std::size_t row) const;
  const SampleDoubleColumn::Ptr& accelerationXColumn() const;
  const SampleDoubleColumn::Ptr& accelerationYColumn() const;
  bool hasRotationRateZ() const;

  // Every row then reads `lagMs`; this very table when nothing changes.
  std::shared_ptr<const GpsSampleTable> withDeliveryLag(std::int64_t lagMs) const;
  // New speed and heading columns (null clears the channel); std::invalid_argument
  // for a column of another row count.
  std::shared_ptr<const GpsSampleTable> withVelocity(SampleDoubleColumn::Ptr speedKph,
                                                     SampleDoubleColumn::Ptr headingDegrees) const;
  std::shared_ptr<const GpsSampleTable> withDerivedAcceleration(SampleDoubleColumn::Ptr accelerationX,
                                                                SampleDoubleColumn::Ptr accelerationY) const;
  std::shared_ptr<const GpsSampleTable> withSessionAxis(GpsSessionAxis::Ptr axis) const;

  static void readExtras(const GpsSampleTable& table, std::size_t row, GpsSampleFields& fields);
  static GpsExtraColumns sliceExtras(const GpsExtraColumns& extras, std::size_t start, std::size_t end);
  static std::size_t extrasStorageBytes(const GpsExtraColumns& extras);

 protected:
  GpsSampleTableMembers() = default;
  ~GpsSampleTableMembers() = default;

 private:
  const GpsSampleTable& table() const;
};

// A session's GPS and motion samples: position, altitude, speed, heading,
// accuracies, acceleration and rotation rates, receiver time and status words.
struct GpsSampleSchema {
  using Fields = GpsSampleFields;
  using Record = SessionGpsSample;
  using DoubleChannel = GpsDoubleChannel;
  using IntChannel = GpsIntChannel;
  using Extras = GpsExtraColumns;
  using ExtrasBuilder = GpsExtraColumnsBuilder;
  using Members = GpsSampleTableMembers;

  using F = GpsSampleFields;
  static constexpr std::array<std::optional<double> F::*, 17> kDoubleChannels = {
      &F::latitude,
      &F::longitude,
      &F::altitudeMetres,
      &F::wgsAltitudeMetres,
      &F::verticalAccuracyMetres,
      &F::speedKph,
      &F::headingDegrees,
      &F::horizontalAccuracyMetres,
      &F::speedAccuracyKph,
      &F::headingAccuracyDegrees,
      &F::positionDilutionOfPrecision,
      &F::accelerationXMetresPerSecondSquared,
      &F::accelerationYMetresPerSecondSquared,
      &F::accelerationZMetresPerSecondSquared,
      &F::rotationRateXDegreesPerSecond,
      &F::rotationRateYDegreesPerSecond,
      &F::rotationRateZDegreesPerSecond,
  };
  static constexpr std::array<std::optional<std::int64_t> F::*, 10> kIntChannels = {
      &F::gpsWeekTimeMs,  &F::timeAccuracyNanoseconds,
      &F::utcNanoseconds, &F::validityFlags,
      &F::fixStatus,      &F::fixStatusFlags,
      &F::dateTimeFlags,  &F::satelliteCount,
      &F::latLonFlags,    &F::differentialCorrectionAge,
  };
};

extern template class SampleTable<GpsSampleSchema>;
extern template class SampleTableRows<GpsSampleSchema>;

inline const GpsSampleTable& GpsSampleTableMembers::table() const { return static_cast<const GpsSampleTable&>(*this); }
inline std::int64_t GpsSampleTableMembers::deliveryLagMs() const { return table().extras().deliveryLagMs; }
inline const GpsSessionAxis::Ptr& GpsSampleTableMembers::sessionAxis() const { return table().extras().sessionAxis; }
inline const std::shared_ptr<const GpsCustomFieldsByRow>& GpsSampleTableMembers::customFields() const {
  return table().extras().customFields;
}
inline std::optional<double> GpsSampleTableMembers::latitudeAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::latitude, row);
}
inline std::optional<double> GpsSampleTableMembers::longitudeAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::longitude, row);
}
inline std::optional<double> GpsSampleTableMembers::speedKphAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::speedKph, row);
}
inline std::optional<double> GpsSampleTableMembers::headingDegreesAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::headingDegrees, row);
}
inline std::optional<double> GpsSampleTableMembers::accelerationXAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::accelerationXMetresPerSecondSquared, row);
}
inline std::optional<double> GpsSampleTableMembers::rotationRateXDegreesPerSecondAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::rotationRateXDegreesPerSecond, row);
}
inline std::optional<double> GpsSampleTableMembers::rotationRateYDegreesPerSecondAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::rotationRateYDegreesPerSecond, row);
}
inline std::optional<double> GpsSampleTableMembers::rotationRateZDegreesPerSecondAt(std::size_t row) const {
  return table().doubleAt(GpsDoubleChannel::rotationRateZDegreesPerSecond, row);
}
inline const SampleDoubleColumn::Ptr& GpsSampleTableMembers::accelerationXColumn() const {
  return table().doubleColumn(GpsDoubleChannel::accelerationXMetresPerSecondSquared);
}
inline const SampleDoubleColumn::Ptr& GpsSampleTableMembers::accelerationYColumn() const {
  return table().doubleColumn(GpsDoubleChannel::accelerationYMetresPerSecondSquared);
}
inline bool GpsSampleTableMembers::hasRotationRateZ() const {
  return table().doubleColumn(GpsDoubleChannel::rotationRateZDegreesPerSecond) != nullptr;
}

}  // namespace quorvane::samples
