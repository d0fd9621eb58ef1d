/*
 * Rescales a throttle reading between an idle floor and a wide-open ceiling to a demand of 0 to
 * 100 percent, and derives both limits from sample pairs. The two OverSamples functions each pass
 * over the pairs once and fill a histogram; their optional results fit the limit arguments of the
 * rescaling functions, where an unusable floor counts as 0 and an unusable ceiling as 100.
 * Optional inputs that are NaN or infinite are treated as absent.
 */
#include "core/features/obd/domain/driver_demand.h"

#include <algorithm>
#include <cmath>

#include "core/features/obd/domain/wot_plate_histogram.h"

namespace quorvane {

namespace {

constexpr double kMinimumCeilingSpan = 5;
constexpr double kIdleLoadBelowPercent = 30;
constexpr double kFullLoadFromPercent = 90;
constexpr double kSaturatedPlateFromPercent = 99.5;
constexpr std::int64_t kIdleModeMinimumCount = 200;
constexpr std::int64_t kCeilingMinimumCount = 100;

// NaN compares false with every number, so without this filter it would slip past the threshold
// tests below.
std::optional<double> finiteValue(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// The floor in use: a finite floor above 0, else 0.
double usableFloor(std::optional<double> floor) {
  const auto f = finiteValue(floor);
  return f && *f > 0 ? std::clamp(*f, 0.0, 100.0) : 0.0;
}

}  // namespace

std::optional<DriverDemand> resolveDriverDemand(std::optional<double> pedalPercent,
                                                std::optional<double> idleFloorPercent,
                                                std::optional<double> relativeThrottlePercent,
                                                std::optional<double> throttlePlatePercent,
                                                std::optional<double> wideOpenCeilingPercent) {
  std::optional<double> source = finiteValue(pedalPercent);
  if (!source) source = finiteValue(relativeThrottlePercent);
  bool estimated = false;
  if (!source) {
    source = finiteValue(throttlePlatePercent);
    estimated = true;
  }
  if (!source) return std::nullopt;
  // Pedal and relative throttle readings are rescaled with the same limits as the plate, so the
  // limits must come from the same kind of input.
  return DriverDemand{estimateDriverDemandFromThrottlePlate(idleFloorPercent, wideOpenCeilingPercent, *source),
                      estimated};
}

double estimateDriverDemandFromThrottlePlate(std::optional<double> idleFloorPercent,
                                             std::optional<double> wideOpenCeilingPercent, double valuePercent) {
  // A NaN reading has nothing to rescale; it reads as no demand rather than spreading NaN.
  const double v = std::isnan(valuePercent) ? 0.0 : std::clamp(valuePercent, 0.0, 100.0);
  const auto floor = finiteValue(idleFloorPercent);
  const bool floorUsable = floor && *floor > 0;
  const double f = usableFloor(idleFloorPercent);
  const bool ceilingUsable = isUsableWideOpenCeiling(idleFloorPercent, wideOpenCeilingPercent);
  if (!floorUsable && !ceilingUsable) return v;
  const double c = ceilingUsable ? std::clamp(*wideOpenCeilingPercent, 0.0, 100.0) : 100.0;
  const double span = c - f;
  // With floor 15 and ceiling 80, a reading of 47.5 gives 32.5 / 65, so 50 percent. Readings
  // outside the limits end at 0 or 100.
  if (span >= 1) return std::clamp((v - f) / span * 100.0, 0.0, 100.0);
  // Reached only with a floor above 99 and no usable ceiling, as a usable one guarantees a span of
  // 5. The reading becomes all or nothing instead of being divided by almost zero.
  return v > f ? 100.0 : 0.0;
}

bool isUsableWideOpenCeiling(std::optional<double> idleFloorPercent, std::optional<double> wideOpenCeilingPercent) {
  const auto ceiling = finiteValue(wideOpenCeilingPercent);
  if (!ceiling) return false;
  // Both sides are clamped first. With a floor of 16, a ceiling of 20 is rejected and one of 21 is
  // accepted.
  return std::clamp(*ceiling, 0.0, 100.0) - usableFloor(idleFloorPercent) >= kMinimumCeilingSpan;
}

std::optional<double> idleThrottleFloorOverSamples(const std::vector<ThrottleCalibrationPair>& pairs) {
  WotPlateHistogram lowLoad;
  std::optional<double> minimum;
  for (const auto& pair : pairs) {
    const auto plate = finiteValue(pair.platePercent);
    if (!plate) continue;
    const double v = std::clamp(*plate, 0.0, 100.0);
    // The minimum covers inputs at any load, even without a load value, so the fallback works when
    // load is not reported.
    if (!minimum || v < *minimum) minimum = v;
    const auto load = finiteValue(pair.engineLoadPercent);
    if (load && *load < kIdleLoadBelowPercent) lowLoad.add(v);
  }
  // The mode keeps a single stray low reading from setting the floor. It is a bin centre, so
  // inputs around 15.02 give 15.05.
  if (lowLoad.totalCount() >= kIdleModeMinimumCount) return lowLoad.modeValue();
  return minimum;
}

std::optional<double> wideOpenThrottleCeilingOverSamples(const std::vector<ThrottleCalibrationPair>& pairs) {
  WotPlateHistogram fullLoad;
  std::int64_t saturated = 0;
  for (const auto& pair : pairs) {
    const auto plate = finiteValue(pair.platePercent);
    const auto load = finiteValue(pair.engineLoadPercent);
    if (!plate || !load) continue;
    // Saturated readings count at any load, while the histogram takes only high-load ones. With 40
    // saturated readings and a mode count of 35, the ceiling becomes 100.
    if (*plate >= kSaturatedPlateFromPercent) ++saturated;
    if (*load >= kFullLoadFromPercent) fullLoad.add(*plate);
  }
  if (fullLoad.totalCount() < kCeilingMinimumCount) return std::nullopt;
  if (saturated >= fullLoad.modeCount()) return 100.0;
  // The count check above guarantees a filled histogram, so both optionals hold a value here.
  return std::max(*fullLoad.modeValue(), *fullLoad.valueAt(0.5));
}

}  // namespace quorvane
