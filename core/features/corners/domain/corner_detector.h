#pragma once

// Finds the corners of one lap from its coaching trace: the lap is resampled every 2 m,
// smoothed by an amount that follows how noisy its positions are, and a corner opens where
// the curvature (or the lateral acceleration it implies at the car's speed) stays above an
// entry threshold and closes where it stays below a lower exit threshold. Pure computation
// over values; safe on any thread.

#include <optional>
#include <utility>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::corners {

struct DetectedCorner {
  CornerDirection direction = CornerDirection::left;
  double peakCurvature = 0;  // 1/m, positive turning right
  std::optional<double> apexSpeedKph;
  double entryDistance = 0;  // in [0, lap length)
  double apexDistance = 0;   // modulo the lap length
  double exitDistance = 0;   // below the entry for a corner across the start/finish
  CornerGate entry;
  CornerGate apex;
  CornerGate exit;
  std::optional<int> complexGroup;
  bool wrapsStartFinish = false;

  bool operator==(const DetectedCorner&) const = default;
};

struct SmoothedTrackPathPoint {
  double distance = 0;
  double x = 0;
  double y = 0;
  double bearing = 0;  // degrees [0, 360)

  bool operator==(const SmoothedTrackPathPoint&) const = default;
};

struct SmoothedTrackPath {
  std::vector<SmoothedTrackPathPoint> points;  // ascending distance
  double lapLengthMetres = 0;

  // Wraps the distance around the lap; holds at the first and last point. Needs a point.
  SmoothedTrackPathPoint pointAt(double distance) const;
};

struct CornerDetection {
  std::vector<DetectedCorner> corners;
  int smoothingLevel = 1;
};

struct CornerDetector {
  double cellSpacingMetres = 2.0;
  int smoothingWindowCells = 7;
  int maxSmoothingLevel = 5;
  double entryCurvatureCap = 0.006;
  double exitCurvatureCap = 0.0035;
  double minCornerLengthMetres = 15.0;
  double significantCurvature = 0.008;
  double minSpeedKph = 10.0;
  double mergeGapMetres = 30.0;
  double complexGapMetres = 25.0;
  double entryLateralAccel = 2.5;
  double exitLateralAccel = 1.5;
  double significantLateralAccel = 3.5;
  double entryNoiseCurvaturePerLevel = 0.0012;
  double exitNoiseCurvaturePerLevel = 0.0007;
  double minDynamicCornerLengthMetres = 50.0;
  double closedLoopMaxGapMetres = 30.0;  // 0 treats every lap as open
  double wrapOverlapMetres = 200.0;
  std::optional<double> wrapOverlapLapFraction;

  static CornerDetector carTuning();
  static CornerDetector kartTuning();

  std::vector<DetectedCorner> detect(const CoachingLapTrace& trace) const;
  CornerDetection detectDetailed(const CoachingLapTrace& trace) const;
  SmoothedTrackPath smoothedPath(const CoachingLapTrace& trace) const;
  CornerDetector withClosedLoopWrapDisabled() const;
  bool isSignificantCorner(std::optional<double> apexSpeedKph, int smoothingLevel, double lengthMetres,
                           double curvature, double dynamicFactor = 1.0, double geometricFactor = 1.0) const;

  bool operator==(const CornerDetector&) const = default;
};

struct CoachingTuningProfile {
  VehicleType vehicleType = VehicleType::car;
  CornerDetector detector;
  double modelMatchToleranceMetres = 30.0;

  static const CoachingTuningProfile& car();
  static const CoachingTuningProfile& kart();
  // The kart profile for karts, the car profile for everything else.
  static const CoachingTuningProfile& forVehicle(VehicleType vehicleType);
};

}  // namespace quorvane::corners
