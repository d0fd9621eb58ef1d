#pragma once

// How far the driver asks for power, in percent. Cars report a pedal
// position, a relative throttle or only the throttle plate, whose idle and
// wide-open readings need not be 0 % and 100 %; a session learns an idle
// floor and a wide-open ceiling from its own samples (engine load tells idle
// from full load) and every reading is rescaled between them.

#include <optional>
#include <vector>

namespace quorvane {

struct DriverDemand {
  double percent = 0;      // 0 … 100
  bool estimated = false;  // from the throttle plate alone

  bool operator==(const DriverDemand&) const = default;
};

// One OBD sample's engine load and throttle input (pedal, else relative
// throttle, else throttle plate).
struct ThrottleCalibrationPair {
  std::optional<double> engineLoadPercent;
  std::optional<double> platePercent;
};

// The first finite source of pedal, relative throttle and plate, rescaled
// between floor and ceiling; none without any.
std::optional<DriverDemand> resolveDriverDemand(std::optional<double> pedalPercent,
                                                std::optional<double> idleFloorPercent,
                                                std::optional<double> relativeThrottlePercent,
                                                std::optional<double> throttlePlatePercent,
                                                std::optional<double> wideOpenCeilingPercent);

double estimateDriverDemandFromThrottlePlate(std::optional<double> idleFloorPercent,
                                             std::optional<double> wideOpenCeilingPercent, double valuePercent);

// A finite ceiling at least 5 points above the usable floor.
bool isUsableWideOpenCeiling(std::optional<double> idleFloorPercent, std::optional<double> wideOpenCeilingPercent);

// The mode of the low-load (< 30 %) inputs once there are 200 of them, else
// the smallest input seen; none without any input.
std::optional<double> idleThrottleFloorOverSamples(const std::vector<ThrottleCalibrationPair>& pairs);

// From the high-load (≥ 90 %) inputs, once there are 100 of them: 100 when
// saturated readings are at least as common as the mode, else the larger of
// the mode and the median.
std::optional<double> wideOpenThrottleCeilingOverSamples(const std::vector<ThrottleCalibrationPair>& pairs);

}  // namespace quorvane
