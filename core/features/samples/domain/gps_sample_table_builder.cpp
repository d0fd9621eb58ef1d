#include "core/features/samples/domain/gps_sample_table_builder.h"

#include <utility>

#include "core/features/samples/domain/column_builder_array.h"

namespace quorvane::samples {

namespace {}  // namespace

GpsSampleTableBuilder::GpsSampleTableBuilder(std::size_t capacityHint)
    : elapsedMs_(capacityHint),
      timestamps_(capacityHint),
      timestampIsLocal_(capacityHint),
      doubles_(makeColumnBuilders<SampleDoubleColumnBuilder, GpsSampleTable::kDoubleColumnCount>(capacityHint)),
      ints_(makeColumnBuilders<SampleIntColumnBuilder, GpsSampleTable::kIntColumnCount>(capacityHint)),
      freshPositionFix_(capacityHint),
      deliveryLags_(capacityHint) {}

void GpsSampleTableBuilder::add(GpsSampleRow row) {
  if (lastElapsedMs_ && row.elapsedMs < *lastElapsedMs_) isInReceiptOrder_ = false;
  lastElapsedMs_ = row.elapsedMs;
  elapsedMs_.add(row.elapsedMs);
  timestamps_.add(row.timestampMicros, row.elapsedMs * 1000);
  timestampIsLocal_.add(row.timestampIsUtc ? std::nullopt : std::optional<bool>(true));

  const std::optional<double> reals[GpsSampleTable::kDoubleColumnCount] = {
      row.latitude,
      row.longitude,
      row.altitudeMetres,
      row.wgsAltitudeMetres,
      row.verticalAccuracyMetres,
      row.speedKph,
      row.headingDegrees,
      row.horizontalAccuracyMetres,
      row.speedAccuracyKph,
      row.headingAccuracyDegrees,
      row.positionDilutionOfPrecision,
      row.accelerationXMetresPerSecondSquared,
      row.accelerationYMetresPerSecondSquared,
      row.accelerationZMetresPerSecondSquared,
      row.rotationRateXDegreesPerSecond,
      row.rotationRateYDegreesPerSecond,
      row.rotationRateZDegreesPerSecond,
  };
  for (std::size_t i = 0; i < GpsSampleTable::kDoubleColumnCount; ++i) doubles_[i].add(reals[i]);

  const std::optional<std::int64_t> ints[GpsSampleTable::kIntColumnCount] = {
      row.gpsWeekTimeMs,  row.timeAccuracyNanoseconds,
      row.utcNanoseconds, row.validityFlags,
      row.fixStatus,      row.fixStatusFlags,
      row.dateTimeFlags,  row.satelliteCount,
      row.latLonFlags,    row.differentialCorrectionAge,
  };
  for (std::size_t i = 0; i < GpsSampleTable::kIntColumnCount; ++i) ints_[i].add(ints[i]);
  freshPositionFix_.add(row.isFreshPositionFix);

  if (!row.customFields.empty()) {
    if (!customFields_) customFields_ = std::make_shared<GpsSampleTable::CustomFieldsByRow>();
    customFields_->emplace(rowCount_, std::move(row.customFields));
  }

  if (!firstDeliveryLagMs_) firstDeliveryLagMs_ = row.deliveryLagMs;
  if (!perRowLagStarted_ && row.deliveryLagMs != *firstDeliveryLagMs_) {
    perRowLagStarted_ = true;
    for (std::size_t i = 0; i < rowCount_; ++i) deliveryLags_.add(*firstDeliveryLagMs_);
  }
  if (perRowLagStarted_) deliveryLags_.add(row.deliveryLagMs);
  ++rowCount_;
}

void GpsSampleTableBuilder::addSample(const SessionGpsSample& sample) {
  const GpsSampleFields f = sample.fields();
  add(GpsSampleRow{
      .elapsedMs = f.elapsedMs,
      .timestampMicros = f.timestamp.microsecondsSinceEpoch(),
      .timestampIsUtc = f.timestamp.isUtc(),
      .gpsWeekTimeMs = f.gpsWeekTimeMs,
      .timeAccuracyNanoseconds = f.timeAccuracyNanoseconds,
      .utcNanoseconds = f.utcNanoseconds,
      .validityFlags = f.validityFlags,
      .fixStatus = f.fixStatus,
      .fixStatusFlags = f.fixStatusFlags,
      .dateTimeFlags = f.dateTimeFlags,
      .satelliteCount = f.satelliteCount,
      .latitude = f.latitude,
      .longitude = f.longitude,
      .altitudeMetres = f.altitudeMetres,
      .wgsAltitudeMetres = f.wgsAltitudeMetres,
      .verticalAccuracyMetres = f.verticalAccuracyMetres,
      .speedKph = f.speedKph,
      .headingDegrees = f.headingDegrees,
      .horizontalAccuracyMetres = f.horizontalAccuracyMetres,
      .speedAccuracyKph = f.speedAccuracyKph,
      .headingAccuracyDegrees = f.headingAccuracyDegrees,
      .positionDilutionOfPrecision = f.positionDilutionOfPrecision,
      .latLonFlags = f.latLonFlags,
      .differentialCorrectionAge = f.differentialCorrectionAge,
      .accelerationXMetresPerSecondSquared = f.accelerationXMetresPerSecondSquared,
      .accelerationYMetresPerSecondSquared = f.accelerationYMetresPerSecondSquared,
      .accelerationZMetresPerSecondSquared = f.accelerationZMetresPerSecondSquared,
      .rotationRateXDegreesPerSecond = f.rotationRateXDegreesPerSecond,
      .rotationRateYDegreesPerSecond = f.rotationRateYDegreesPerSecond,
      .rotationRateZDegreesPerSecond = f.rotationRateZDegreesPerSecond,
      .isFreshPositionFix = f.isFreshPositionFix,
      .customFields = f.customFields,
      .deliveryLagMs = f.deliveryLagMs,
  });
}

GpsSampleTable::Ptr GpsSampleTableBuilder::build() {
  GpsSampleTable::Parts p;
  p.rowCount = rowCount_;
  p.isInReceiptOrder = isInReceiptOrder_;
  p.elapsedMs = elapsedMs_.build();
  if (!p.elapsedMs) p.elapsedMs = SampleIntColumn::empty();
  p.timestamps = timestamps_.build();
  if (!p.timestamps) p.timestamps = SampleOffsetColumn::empty();
  p.timestampAnchor = p.elapsedMs;
  p.timestampIsLocal = timestampIsLocal_.build();
  for (std::size_t i = 0; i < GpsSampleTable::kDoubleColumnCount; ++i) p.doubles[i] = doubles_[i].build();
  for (std::size_t i = 0; i < GpsSampleTable::kIntColumnCount; ++i) p.ints[i] = ints_[i].build();
  p.freshPositionFix = freshPositionFix_.build();
  p.customFields = std::move(customFields_);
  p.deliveryLagMs = firstDeliveryLagMs_.value_or(0);
  p.deliveryLagColumn = perRowLagStarted_ ? deliveryLags_.build() : nullptr;
  return GpsSampleTable::make(std::move(p));
}

}  // namespace quorvane::samples
