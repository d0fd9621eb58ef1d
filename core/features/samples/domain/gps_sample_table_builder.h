#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/sample_bool_column_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/samples/domain/sample_offset_column_builder.h"

namespace quorvane::samples {

// One row handed to GpsSampleTableBuilder::add; fields left out add null.
struct GpsSampleRow {
  std::int64_t elapsedMs = 0;
  // Microseconds since 1970-01-01T00:00:00Z.
  std::int64_t timestampMicros = 0;
  bool timestampIsUtc = true;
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
  std::optional<double> accelerationXMetresPerSecondSquared{};
  std::optional<double> accelerationYMetresPerSecondSquared{};
  std::optional<double> accelerationZMetresPerSecondSquared{};
  std::optional<double> rotationRateXDegreesPerSecond{};
  std::optional<double> rotationRateYDegreesPerSecond{};
  std::optional<double> rotationRateZDegreesPerSecond{};
  std::optional<bool> isFreshPositionFix{};
  SampleCustomFields customFields{};
  std::int64_t deliveryLagMs = 0;
};

// Fills a GpsSampleTable row by row. A stream whose rows all carry one delivery
// lag keeps no per-row lag column, and one whose timestamps are all UTC keeps
// no local-time flags. A builder makes one table.
class GpsSampleTableBuilder {
 public:
  explicit GpsSampleTableBuilder(std::size_t capacityHint = 0);

  void add(GpsSampleRow row);
  // Appends a sample's values as one row.
  void addSample(const SessionGpsSample& sample);

  GpsSampleTable::Ptr build();

  std::size_t rowCount() const { return rowCount_; }

 private:
  SampleIntColumnBuilder elapsedMs_;
  SampleOffsetColumnBuilder timestamps_;
  SampleBoolColumnBuilder timestampIsLocal_;
  std::array<SampleDoubleColumnBuilder, GpsSampleTable::kDoubleColumnCount> doubles_;
  std::array<SampleIntColumnBuilder, GpsSampleTable::kIntColumnCount> ints_;
  SampleBoolColumnBuilder freshPositionFix_;
  SampleIntColumnBuilder deliveryLags_;
  std::shared_ptr<GpsSampleTable::CustomFieldsByRow> customFields_;
  std::optional<std::int64_t> firstDeliveryLagMs_;
  bool perRowLagStarted_ = false;
  std::size_t rowCount_ = 0;
  std::optional<std::int64_t> lastElapsedMs_;
  bool isInReceiptOrder_ = true;
};

}  // namespace quorvane::samples
