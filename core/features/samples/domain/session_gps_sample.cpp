/*
 * Gives a GPS sample its two ways of being read and its ways of being changed. Each accessor tests
 * table_: when set, it reads row_ from the table, otherwise it reads the stored fields_. The
 * changing methods take a full set of values from fields(), edit that copy and wrap it in a new
 * stored sample, so the source sample and its table stay as they were.
 */
#include "core/features/samples/domain/session_gps_sample.h"

#include <functional>

#include "core/features/samples/domain/gps_sample_table.h"

namespace quorvane::samples {

// Pairs with the extern template declaration in the header, which stops including files from
// instantiating this base implicitly.
template class SampleRecord<GpsSampleFields, GpsSampleTable>;

namespace {
using D = GpsDoubleChannel;
using I = GpsIntChannel;
}  // namespace

SessionGpsSample SessionGpsSample::tableRow(std::shared_ptr<const GpsSampleTable> table, std::size_t row) {
  return SessionGpsSample(std::move(table), row);
}

// The one name is pasted in as the accessor, the channel enumerator and the GpsSampleFields
// member, so all three must be spelled alike or the build fails.
#define QUORVANE_GPS_INT_FIELD(name)                              \
  std::optional<std::int64_t> SessionGpsSample::name() const {    \
    return table_ ? table_->intAt(I::name, row_) : fields_->name; \
  }
#define QUORVANE_GPS_DOUBLE_FIELD(name)                              \
  std::optional<double> SessionGpsSample::name() const {             \
    return table_ ? table_->doubleAt(D::name, row_) : fields_->name; \
  }

QUORVANE_GPS_INT_FIELD(gpsWeekTimeMs)
QUORVANE_GPS_INT_FIELD(timeAccuracyNanoseconds)
QUORVANE_GPS_INT_FIELD(utcNanoseconds)
QUORVANE_GPS_INT_FIELD(validityFlags)
QUORVANE_GPS_INT_FIELD(fixStatus)
QUORVANE_GPS_INT_FIELD(fixStatusFlags)
QUORVANE_GPS_INT_FIELD(dateTimeFlags)
QUORVANE_GPS_INT_FIELD(satelliteCount)
QUORVANE_GPS_DOUBLE_FIELD(latitude)
QUORVANE_GPS_DOUBLE_FIELD(longitude)
QUORVANE_GPS_DOUBLE_FIELD(altitudeMetres)
QUORVANE_GPS_DOUBLE_FIELD(wgsAltitudeMetres)
QUORVANE_GPS_DOUBLE_FIELD(verticalAccuracyMetres)
QUORVANE_GPS_DOUBLE_FIELD(speedKph)
QUORVANE_GPS_DOUBLE_FIELD(headingDegrees)
QUORVANE_GPS_DOUBLE_FIELD(horizontalAccuracyMetres)
QUORVANE_GPS_DOUBLE_FIELD(speedAccuracyKph)
QUORVANE_GPS_DOUBLE_FIELD(headingAccuracyDegrees)
QUORVANE_GPS_DOUBLE_FIELD(positionDilutionOfPrecision)
QUORVANE_GPS_INT_FIELD(latLonFlags)
QUORVANE_GPS_INT_FIELD(differentialCorrectionAge)
QUORVANE_GPS_DOUBLE_FIELD(accelerationXMetresPerSecondSquared)
QUORVANE_GPS_DOUBLE_FIELD(accelerationYMetresPerSecondSquared)
QUORVANE_GPS_DOUBLE_FIELD(accelerationZMetresPerSecondSquared)
QUORVANE_GPS_DOUBLE_FIELD(rotationRateXDegreesPerSecond)
QUORVANE_GPS_DOUBLE_FIELD(rotationRateYDegreesPerSecond)
QUORVANE_GPS_DOUBLE_FIELD(rotationRateZDegreesPerSecond)

#undef QUORVANE_GPS_INT_FIELD
#undef QUORVANE_GPS_DOUBLE_FIELD

std::optional<bool> SessionGpsSample::isFreshPositionFix() const {
  return table_ ? table_->isFreshPositionFixAt(row_) : fields_->isFreshPositionFix;
}

SampleCustomFields SessionGpsSample::customFields() const {
  return table_ ? table_->customFieldsAt(row_) : fields_->customFields;
}

std::int64_t SessionGpsSample::deliveryLagMs() const {
  return table_ ? table_->deliveryLagMsAt(row_) : fields_->deliveryLagMs;
}

SessionGpsSample SessionGpsSample::copyWith(std::optional<std::int64_t> elapsedMs, std::optional<DateTime> timestamp,
                                            bool clearGpsWeekTimeMs, std::optional<std::int64_t> deliveryLagMs) const {
  GpsSampleFields f = fields();
  // An empty argument means keep, so it cannot null a field; that is why clearing the time of week
  // needs its own flag.
  if (elapsedMs) f.elapsedMs = *elapsedMs;
  if (timestamp) f.timestamp = *timestamp;
  if (deliveryLagMs) f.deliveryLagMs = *deliveryLagMs;
  // Runs after the lag is assigned, so clearing wins: a call with the flag set and a lag of 250
  // still ends with 0.
  if (clearGpsWeekTimeMs) {
    f.gpsWeekTimeMs = std::nullopt;
    f.deliveryLagMs = 0;
  }
  return SessionGpsSample(std::move(f));
}

SessionGpsSample SessionGpsSample::withDeliveryLag(std::int64_t lagMs) const {
  // An unchanged lag leaves a view as a view on its table, without gathering every field into a
  // stored record.
  if (lagMs == deliveryLagMs()) return *this;
  return copyWith(std::nullopt, std::nullopt, false, lagMs);
}

// Unlike copyWith, a null heading here erases the old one.
SessionGpsSample SessionGpsSample::withVelocity(std::optional<double> headingDegrees, double speedKph) const {
  GpsSampleFields f = fields();
  f.headingDegrees = headingDegrees;
  f.speedKph = speedKph;
  return SessionGpsSample(std::move(f));
}

SessionGpsSample SessionGpsSample::withDerivedAcceleration(std::optional<double> lateral,
                                                           std::optional<double> longitudinal) const {
  // Lateral goes to Y and longitudinal to X, the reverse of axis order, so swapped arguments would
  // still compile. Null erases the axis; Z is kept.
  GpsSampleFields f = fields();
  f.accelerationYMetresPerSecondSquared = lateral;
  f.accelerationXMetresPerSecondSquared = longitudinal;
  return SessionGpsSample(std::move(f));
}

}  // namespace quorvane::samples
