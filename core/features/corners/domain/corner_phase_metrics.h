#pragma once

// How one lap drove one corner: where braking began and ended relative to the entry
// gate and how hard it was, where the car turned in, how slow the slowest point was and
// where it lay, the exit speed, the line through each gate, the gear at the apex and a
// data-quality score. Works on the lap's samples inside the corner's analysis window.
// Pure computation; safe on any worker.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/platform/json/json_value.h"

namespace quorvane::corners {

enum class CornerGateRole { entry, apex, exit };

struct CornerLapMetrics {
  std::string cornerId;
  std::int64_t lapNumber = 0;
  std::chrono::microseconds segmentElapsed{0};
  std::optional<double> brakeStart;  // metres before the entry crossing (negative: after it)
  std::optional<double> brakeEnd;
  std::optional<double> brakePeakG;
  std::optional<double> brakeDistance;
  bool brakeIsEstimated = false;
  std::optional<double> turnIn;      // metres before the apex crossing
  std::optional<double> apexOffset;  // positive: the slowest sample lies after the apex gate
  std::optional<double> minSpeed;    // km/h
  std::optional<double> exitSpeed;   // km/h
  std::optional<double> entryLateral;  // metres right of each gate's centre
  std::optional<double> apexLateral;
  std::optional<double> exitLateral;
  std::optional<int> apexGear;
  double dataQuality = 0;  // 0 to 1

  // The 17 fields in declaration order, absent ones as null, the window time in whole ms.
  nlohmann::ordered_json toJson() const;

  bool operator==(const CornerLapMetrics&) const = default;
};

struct CornerPhaseMetricsExtractor {
  double brakeOnPercent = 12.0;
  double estimatedBrakeOnPercent = 10.0;
  std::chrono::milliseconds minimumBrakeRun{240};
  double brakeReleasePercent = 8.0;
  double turnInLateralMetresPerSecondSquared = 2.5;
  std::chrono::milliseconds minimumTurnInRun{190};
  double maximumAccuracyMetres = 8.0;
  double gateLateralToleranceMetres = 30.0;
  double apexSpeedSpreadKph = 3.0;

  // `samples` are the lap's samples inside the corner's window in lap order; `windowElapsed`
  // is copied into the result. Never fails: what cannot be measured stays absent.
  CornerLapMetrics extract(const ModelCorner& corner, std::int64_t lapNumber,
                           const std::vector<CoachingTraceSample>& samples,
                           std::chrono::microseconds windowElapsed) const;
};

}  // namespace quorvane::corners
