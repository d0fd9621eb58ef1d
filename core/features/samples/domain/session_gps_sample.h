#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_custom_fields.h"
#include "core/features/samples/domain/sample_record.h"
#include "core/features/samples/domain/sample_table_fwd.h"
#include "core/platform/time/date_time.h"

namespace quorvane::samples {

// The values of one GPS and motion sample. The receiver status words are kept
// as delivered and given no meaning here.
struct GpsSampleFields {
  std::int64_t elapsedMs = 0;
  DateTime timestamp{};
  std::optional<std::int64_t> gpsWeekTimeMs{};
  std::optional<std::int64_t> timeAccuracyNanoseconds{};
  std::optional<std::int64_t> utcNanoseconds{};
  std::optional<std::int64_t> validityFlags{};
  std::optional<std::int64_t> fixStatus{};
  std::optional<std::int64_t> fixStatusFlags{};
  std::optional<std::int64_t> dateTimeFlags{};
  std::optional<std::int64_t> satelliteCount{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};
  std::optional<double> altitudeMetres{};
  std::optional<double> wgsAltitudeMetres{};
  std::optional<double> verticalAccuracyMetres{};
  std::optional<double> speedKph{};
  std::optional<double> headingDegrees{};
  std::optional<double> horizontalAccuracyMetres{};
  std::optional<double> speedAccuracyKph{};
  std::optional<double> headingAccuracyDegrees{};
  std::optional<double> positionDilutionOfPrecision{};
  std::optional<std::int64_t> latLonFlags{};
  std::optional<std::int64_t> differentialCorrectionAge{};
  // Longitudinal; braking is negative.
  std::optional<double> accelerationXMetresPerSecondSquared{};
  // Lateral.
  std::optional<double> accelerationYMetresPerSecondSquared{};
  std::optional<double> accelerationZMetresPerSecondSquared{};
  std::optional<double> rotationRateXDegreesPerSecond{};
  std::optional<double> rotationRateYDegreesPerSecond{};
  // Yaw rate.
  std::optional<double> rotationRateZDegreesPerSecond{};
  // True when the row carries a new position fix, not only motion.
  std::optional<bool> isFreshPositionFix{};
  SampleCustomFields customFields{};
  std::int64_t deliveryLagMs = 0;

  bool operator==(const GpsSampleFields&) const = default;
};

extern template class SampleRecord<GpsSampleFields, GpsSampleTable>;

// One GPS and motion sample, immutable. Either a stored record of its values
// or a light view of one row of a GpsSampleTable that reads the table's
// columns on demand; both answer the same accessors. Cheap to copy.
class SessionGpsSample : public SampleRecord<GpsSampleFields, GpsSampleTable> {
 public:
  using SampleRecord::SampleRecord;

  // A view of row `row` of `table`; keeps the table alive.
  static SessionGpsSample tableRow(std::shared_ptr<const GpsSampleTable> table, std::size_t row);

  std::optional<std::int64_t> gpsWeekTimeMs() const;
  std::optional<std::int64_t> timeAccuracyNanoseconds() const;
  std::optional<std::int64_t> utcNanoseconds() const;
  std::optional<std::int64_t> validityFlags() const;
  std::optional<std::int64_t> fixStatus() const;
  std::optional<std::int64_t> fixStatusFlags() const;
  std::optional<std::int64_t> dateTimeFlags() const;
  std::optional<std::int64_t> satelliteCount() const;
  std::optional<double> latitude() const;
  std::optional<double> longitude() const;
  std::optional<double> altitudeMetres() const;
  std::optional<double> wgsAltitudeMetres() const;
  std::optional<double> verticalAccuracyMetres() const;
  std::optional<double> speedKph() const;
  std::optional<double> headingDegrees() const;
  std::optional<double> horizontalAccuracyMetres() const;
  std::optional<double> speedAccuracyKph() const;
  std::optional<double> headingAccuracyDegrees() const;
  std::optional<double> positionDilutionOfPrecision() const;
  std::optional<std::int64_t> latLonFlags() const;
  std::optional<std::int64_t> differentialCorrectionAge() const;
  std::optional<double> accelerationXMetresPerSecondSquared() const;
  std::optional<double> accelerationYMetresPerSecondSquared() const;
  std::optional<double> accelerationZMetresPerSecondSquared() const;
  std::optional<double> rotationRateXDegreesPerSecond() const;
  std::optional<double> rotationRateYDegreesPerSecond() const;
  std::optional<double> rotationRateZDegreesPerSecond() const;
  std::optional<bool> isFreshPositionFix() const;
  SampleCustomFields customFields() const;
  std::int64_t deliveryLagMs() const;

  // A stored sample with the same values (materialises a view).
  SessionGpsSample stored() const { return SessionGpsSample(fields()); }

  // A copy with the given values; a missing argument keeps the field. Clearing
  // the receiver time of week also resets the delivery lag: a sample moved to
  // a new time loses both together.
  SessionGpsSample copyWith(std::optional<std::int64_t> elapsedMs = std::nullopt,
                            std::optional<DateTime> timestamp = std::nullopt, bool clearGpsWeekTimeMs = false,
                            std::optional<std::int64_t> deliveryLagMs = std::nullopt) const;
  // This very sample when the lag is unchanged.
  SessionGpsSample withDeliveryLag(std::int64_t lagMs) const;
  SessionGpsSample withVelocity(std::optional<double> headingDegrees, double speedKph) const;
  SessionGpsSample withDerivedAcceleration(std::optional<double> lateral, std::optional<double> longitudinal) const;

 private:
  SessionGpsSample(std::shared_ptr<const GpsSampleTable> table, std::size_t row)
      : SampleRecord(std::move(table), row) {}
};

}  // namespace quorvane::samples

template <>
struct std::hash<quorvane::samples::SessionGpsSample> {
  std::size_t operator()(const quorvane::samples::SessionGpsSample& sample) const { return sample.hash(); }
};
