/*
 * Blends two neighbouring samples into one that lies between them, for GPS and for OBD data,
 * either from sample objects or straight from two rows of a columnar table. A lookup by time runs
 * a binary search for the neighbours, turns the wanted time into a fraction and hands both to the
 * GPS blend. The sample versions name every field, while the table versions loop over the schema's
 * channel lists, so a new field has to be added by hand to the former. GPS blends clamp the
 * fraction and OBD blends use it as given. Nothing here keeps state between calls.
 */
#include "core/features/samples/domain/sample_interpolation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/platform/numeric/rounding.h"

namespace quorvane::samples {
namespace {

// With both values present, 10 and 20 at 0.25 give 12.5. With one missing, the other is returned
// whatever the fraction, and the result is empty only when both are. The fraction is not limited
// here, so 1.5 would give 25.
std::optional<double> lerp(const std::optional<double>& a, const std::optional<double>& b, double f) {
  if (!a) return b;
  if (!b) return a;
  return *a + (*b - *a) * f;
}

// For values where a number in between would have no meaning, such as flags and status codes. The
// fraction picks the preferred side, and the other side is used only when that one is empty: at
// 0.7 the later value wins, but an empty later value yields the earlier one.
template <typename T>
std::optional<T> nearer(const std::optional<T>& a, const std::optional<T>& b, double f) {
  if (f >= 0.5) return b ? b : a;
  return a ? a : b;
}

// A value that the rounding gives no result for counts as 0. Callers round an offset from the
// earlier sample, so the blend then falls back to the earlier sample's own time.
int64_t roundToInt(double value) { return roundHalfAwayFromZero(value).value_or(0); }

}  // namespace

// Halves the open range [lo, hi) until it is empty. Needs isBefore to be true for a leading run of
// indexes and false from there on. For times 0, 100, 200, 300 and a target of 150, index 2 is not
// before, so hi becomes 2; index 1 is before, so lo becomes 2, the result.
size_t lowerBoundIndex(size_t count, const std::function<bool(size_t)>& isBefore, size_t lo) {
  size_t hi = count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (isBefore(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<SessionGpsSample> gpsSampleAtElapsed(const SampleList<SessionGpsSample>& samples, int64_t elapsedMs) {
  if (samples.empty()) return std::nullopt;
  const size_t i =
      lowerBoundIndex(samples.size(), [&](size_t index) { return samples[index].elapsedMs() < elapsedMs; });
  // Every sample is earlier than the wanted time, so there is no later neighbour and samples[i]
  // would throw.
  if (i == samples.size()) return std::nullopt;
  SessionGpsSample next = samples[i];
  // Tested before the check for i == 0, so that a time equal to the first sample's still finds
  // that sample.
  if (next.elapsedMs() == elapsedMs) return next;
  if (i == 0) return std::nullopt;
  const SessionGpsSample prev = samples[i - 1];
  // The search guarantees prev < elapsedMs < next here, so the divisor is above zero. Between 1000
  // and 1100, a time of 1025 gives 0.25.
  const double fraction =
      static_cast<double>(elapsedMs - prev.elapsedMs()) / static_cast<double>(next.elapsedMs() - prev.elapsedMs());
  // Passing the time on gives the result exactly the requested value instead of one recomputed
  // from the fraction.
  return interpolateGpsSample(prev, next, fraction, elapsedMs);
}

SessionGpsSample interpolateGpsSample(const SessionGpsSample& earlier, const SessionGpsSample& later, double fraction,
                                      std::optional<int64_t> elapsedMs) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  const GpsSampleFields a = earlier.fields();
  const GpsSampleFields b = later.fields();
  GpsSampleFields r;
  r.elapsedMs = elapsedMs ? *elapsedMs : a.elapsedMs + roundToInt(static_cast<double>(b.elapsedMs - a.elapsedMs) * f);
  // Only the distance from the earlier timestamp is scaled and rounded, so a fraction of 0 returns
  // that timestamp unchanged.
  r.timestamp =
      a.timestamp.plusMicroseconds(roundToInt(f * static_cast<double>(b.timestamp.microsecondsSince(a.timestamp))));
  r.latitude = lerp(a.latitude, b.latitude, f);
  r.longitude = lerp(a.longitude, b.longitude, f);
  r.altitudeMetres = lerp(a.altitudeMetres, b.altitudeMetres, f);
  r.wgsAltitudeMetres = lerp(a.wgsAltitudeMetres, b.wgsAltitudeMetres, f);
  r.verticalAccuracyMetres = lerp(a.verticalAccuracyMetres, b.verticalAccuracyMetres, f);
  r.speedKph = lerp(a.speedKph, b.speedKph, f);
  r.headingDegrees = lerp(a.headingDegrees, b.headingDegrees, f);
  r.horizontalAccuracyMetres = lerp(a.horizontalAccuracyMetres, b.horizontalAccuracyMetres, f);
  r.speedAccuracyKph = lerp(a.speedAccuracyKph, b.speedAccuracyKph, f);
  r.headingAccuracyDegrees = lerp(a.headingAccuracyDegrees, b.headingAccuracyDegrees, f);
  r.positionDilutionOfPrecision = lerp(a.positionDilutionOfPrecision, b.positionDilutionOfPrecision, f);
  r.accelerationXMetresPerSecondSquared =
      lerp(a.accelerationXMetresPerSecondSquared, b.accelerationXMetresPerSecondSquared, f);
  r.accelerationYMetresPerSecondSquared =
      lerp(a.accelerationYMetresPerSecondSquared, b.accelerationYMetresPerSecondSquared, f);
  r.accelerationZMetresPerSecondSquared =
      lerp(a.accelerationZMetresPerSecondSquared, b.accelerationZMetresPerSecondSquared, f);
  r.rotationRateXDegreesPerSecond = lerp(a.rotationRateXDegreesPerSecond, b.rotationRateXDegreesPerSecond, f);
  r.rotationRateYDegreesPerSecond = lerp(a.rotationRateYDegreesPerSecond, b.rotationRateYDegreesPerSecond, f);
  r.rotationRateZDegreesPerSecond = lerp(a.rotationRateZDegreesPerSecond, b.rotationRateZDegreesPerSecond, f);
  r.gpsWeekTimeMs = nearer(a.gpsWeekTimeMs, b.gpsWeekTimeMs, f);
  r.timeAccuracyNanoseconds = nearer(a.timeAccuracyNanoseconds, b.timeAccuracyNanoseconds, f);
  r.utcNanoseconds = nearer(a.utcNanoseconds, b.utcNanoseconds, f);
  r.validityFlags = nearer(a.validityFlags, b.validityFlags, f);
  r.fixStatus = nearer(a.fixStatus, b.fixStatus, f);
  r.fixStatusFlags = nearer(a.fixStatusFlags, b.fixStatusFlags, f);
  r.dateTimeFlags = nearer(a.dateTimeFlags, b.dateTimeFlags, f);
  r.satelliteCount = nearer(a.satelliteCount, b.satelliteCount, f);
  r.latLonFlags = nearer(a.latLonFlags, b.latLonFlags, f);
  r.differentialCorrectionAge = nearer(a.differentialCorrectionAge, b.differentialCorrectionAge, f);
  // Taken whole from the nearer sample, without the fallback to the other side that nearer() has.
  r.customFields = f >= 0.5 ? b.customFields : a.customFields;
  // Freshness and delivery lag describe a received sample, so neither is carried over to a blended
  // one.
  r.isFreshPositionFix = std::nullopt;
  r.deliveryLagMs = 0;
  return SessionGpsSample(std::move(r));
}

GpsSampleFields interpolateGpsTableRows(const GpsSampleTable& table, size_t earlier, size_t later, double fraction) {
  // Both rows are read unchecked below.
  if (earlier >= table.rowCount() || later >= table.rowCount()) throw std::out_of_range("no such GPS rows");
  const double f = std::clamp(fraction, 0.0, 1.0);
  const auto& parts = table.parts();
  GpsSampleFields r;
  const int64_t a = table.elapsedMsAt(earlier);
  r.elapsedMs = a + roundToInt(static_cast<double>(table.elapsedMsAt(later) - a) * f);
  const DateTime at = table.timestampAt(earlier);
  r.timestamp = at.plusMicroseconds(roundToInt(f * static_cast<double>(table.timestampAt(later).microsecondsSince(at))));
  // Position i in the channel list and in the column array is the same channel. A channel without
  // a column is skipped and its field stays as constructed.
  for (size_t i = 0; i < GpsSampleSchema::kDoubleChannels.size(); ++i) {
    if (const auto& column = parts.doubles[i]) {
      const auto& values = column->view();
      r.*GpsSampleSchema::kDoubleChannels[i] = lerp(values[earlier], values[later], f);
    }
  }
  for (size_t i = 0; i < GpsSampleSchema::kIntChannels.size(); ++i) {
    if (const auto& column = parts.ints[i]) {
      const auto& values = column->view();
      r.*GpsSampleSchema::kIntChannels[i] = nearer(values[earlier], values[later], f);
    }
  }
  if (parts.extras.customFields) r.customFields = table.customFieldsAt(f >= 0.5 ? later : earlier);
  r.isFreshPositionFix = std::nullopt;
  r.deliveryLagMs = 0;
  return r;
}

TelemetrySampleFields interpolateObdTableRows(const ObdSampleTable& table, size_t earlier, size_t later, double f) {
  // Both rows are read unchecked below.
  if (earlier >= table.rowCount() || later >= table.rowCount()) throw std::out_of_range("no such OBD rows");
  const auto& parts = table.parts();
  TelemetrySampleFields r;
  const int64_t a = table.elapsedMsAt(earlier);
  // The earlier time stands in if rounding gives no result.
  r.elapsedMs = lerpNullableInt(a, table.elapsedMsAt(later), f).value_or(a);
  r.timestamp = table.timestampAt(earlier);
  for (size_t i = 0; i < ObdSampleSchema::kDoubleChannels.size(); ++i) {
    if (const auto& column = parts.doubles[i]) {
      const auto& values = column->view();
      r.*ObdSampleSchema::kDoubleChannels[i] = lerp(values[earlier], values[later], f);
    }
  }
  constexpr auto kGear = static_cast<size_t>(ObdIntChannel::selectedGear);
  for (size_t i = 0; i < ObdSampleSchema::kIntChannels.size(); ++i) {
    if (const auto& column = parts.ints[i]) {
      const auto& values = column->view();
      // Gear is copied even when the earlier one is empty. Blending gears 2 and 4 at 0.5 would
      // report a 3 that neither row holds.
      r.*ObdSampleSchema::kIntChannels[i] =
          i == kGear ? values[earlier] : lerpNullableInt(values[earlier], values[later], f);
    }
  }
  r.gearReported = false;
  return r;
}

// The sum is rounded, not the offset: 10 and 13 at 0.5 make 11.5 and so 12. The result can be
// empty even with both inputs present, if the rounding yields none.
std::optional<int64_t> lerpNullableInt(std::optional<int64_t> a, std::optional<int64_t> b, double fraction) {
  if (!a) return b;
  if (!b) return a;
  return roundHalfAwayFromZero(static_cast<double>(*a) + static_cast<double>(*b - *a) * fraction);
}

SessionTelemetrySample interpolateTelemetrySample(const SessionTelemetrySample& earlier,
                                                  const SessionTelemetrySample& later, double f) {
  return SessionTelemetrySample(interpolateTelemetryFields(earlier.fields(), later.fields(), f));
}

TelemetrySampleFields interpolateTelemetryFields(const TelemetrySampleFields& a, const TelemetrySampleFields& b,
                                                 double f) {
  TelemetrySampleFields r;
  // Elapsed time moves with the fraction while the timestamp below stays put: halfway from 1000 to
  // 1100 the result reads 1050 with the timestamp recorded at 1000.
  r.elapsedMs = lerpNullableInt(a.elapsedMs, b.elapsedMs, f).value_or(a.elapsedMs);
  r.timestamp = a.timestamp;
  r.speedKph = lerpNullableInt(a.speedKph, b.speedKph, f);
  r.rpm = lerpNullableInt(a.rpm, b.rpm, f);
  r.coolantTemperatureCelsius = lerpNullableInt(a.coolantTemperatureCelsius, b.coolantTemperatureCelsius, f);
  r.intakeAirTemperatureCelsius = lerpNullableInt(a.intakeAirTemperatureCelsius, b.intakeAirTemperatureCelsius, f);
  r.ambientAirTemperatureCelsius = lerpNullableInt(a.ambientAirTemperatureCelsius, b.ambientAirTemperatureCelsius, f);
  r.oilTemperatureCelsius = lerpNullableInt(a.oilTemperatureCelsius, b.oilTemperatureCelsius, f);
  r.manifoldAbsolutePressureKpa = lerpNullableInt(a.manifoldAbsolutePressureKpa, b.manifoldAbsolutePressureKpa, f);
  r.throttlePositionPercent = lerp(a.throttlePositionPercent, b.throttlePositionPercent, f);
  r.acceleratorPedalPositionPercent = lerp(a.acceleratorPedalPositionPercent, b.acceleratorPedalPositionPercent, f);
  r.relativeThrottlePositionPercent = lerp(a.relativeThrottlePositionPercent, b.relativeThrottlePositionPercent, f);
  r.brakePositionPercent = lerp(a.brakePositionPercent, b.brakePositionPercent, f);
  r.batteryVoltage = lerp(a.batteryVoltage, b.batteryVoltage, f);
  r.engineLoadPercent = lerp(a.engineLoadPercent, b.engineLoadPercent, f);
  r.fuelLevelPercent = lerp(a.fuelLevelPercent, b.fuelLevelPercent, f);
  r.fuelRateLitresPerHour = lerp(a.fuelRateLitresPerHour, b.fuelRateLitresPerHour, f);
  r.reportedManifoldRelativePressureKpa =
      lerp(a.reportedManifoldRelativePressureKpa, b.reportedManifoldRelativePressureKpa, f);
  r.barometricPressureKpa = lerp(a.barometricPressureKpa, b.barometricPressureKpa, f);
  r.massAirFlowGramsPerSecond = lerp(a.massAirFlowGramsPerSecond, b.massAirFlowGramsPerSecond, f);
  r.timingAdvanceDegrees = lerp(a.timingAdvanceDegrees, b.timingAdvanceDegrees, f);
  r.tyrePressureFlKpa = lerp(a.tyrePressureFlKpa, b.tyrePressureFlKpa, f);
  r.tyrePressureFrKpa = lerp(a.tyrePressureFrKpa, b.tyrePressureFrKpa, f);
  r.tyrePressureRlKpa = lerp(a.tyrePressureRlKpa, b.tyrePressureRlKpa, f);
  r.tyrePressureRrKpa = lerp(a.tyrePressureRrKpa, b.tyrePressureRrKpa, f);
  r.tyreTemperatureFlCelsius = lerp(a.tyreTemperatureFlCelsius, b.tyreTemperatureFlCelsius, f);
  r.tyreTemperatureFrCelsius = lerp(a.tyreTemperatureFrCelsius, b.tyreTemperatureFrCelsius, f);
  r.tyreTemperatureRlCelsius = lerp(a.tyreTemperatureRlCelsius, b.tyreTemperatureRlCelsius, f);
  r.tyreTemperatureRrCelsius = lerp(a.tyreTemperatureRrCelsius, b.tyreTemperatureRrCelsius, f);
  r.selectedGear = a.selectedGear;
  r.gearReported = false;
  r.deviceCapturedAtIsDeviceClock = std::nullopt;
  r.deviceCapturedAt = std::nullopt;
  return r;
}

}  // namespace quorvane::samples
