#pragma once

// A recorded lap measured along its own path: one sample per GPS row inside the lap,
// with the distance travelled since the lap's first sample and a position on a local
// plane shared by every lap of the session, plus the quality figures that decide what
// the trace may be used for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::corners {

struct CoachingTraceSample {
  std::chrono::microseconds elapsed{0};  // from the lap start
  double distanceMetres = 0;             // along the lap, 0 at its first sample
  double xMetres = 0;                    // east of the session origin
  double yMetres = 0;                    // north of the session origin
  std::optional<double> speedKph;
  std::optional<double> longitudinalAccelerationMetresPerSecondSquared;
  std::optional<double> lateralAccelerationMetresPerSecondSquared;
  std::optional<double> brakePercent;
  bool brakeEstimated = false;  // brakePercent is the GPS estimate, not a pedal reading
  std::optional<double> throttlePercent;
  std::optional<double> horizontalAccuracyMetres;
  std::optional<int> gear;
  std::optional<int> rpm;

  bool operator==(const CoachingTraceSample&) const = default;
};

struct CoachingLapTraceQuality {
  double accurateSampleShare = 0;  // samples with accuracy absent or at most 8 m
  double largestStepMetres = 0;    // between two consecutive samples
  std::int64_t sampleCount = 0;
  std::optional<std::chrono::milliseconds> longestFixInterval;  // absent with fewer than two fixes
  std::optional<std::chrono::milliseconds> medianFixInterval;
  std::optional<double> peakFixSpeedMetresPerSecond;

  // Written so that a NaN figure fails every test.
  bool isUsableForModel() const {
    return sampleCount >= 50 && accurateSampleShare >= 0.9 && largestStepMetres <= 30;
  }
  bool isUsableForMetrics() const {
    return sampleCount >= 50 && accurateSampleShare >= 0.8 && largestStepMetres <= 30;
  }
  // Sparse laps still time split lines well when their fixes are frequent and plausible.
  bool isUsableForSplitLineTiming() const {
    if (isUsableForMetrics()) return true;
    return longestFixInterval && peakFixSpeedMetresPerSecond && sampleCount >= 50 && accurateSampleShare >= 0.8 &&
           *longestFixInterval <= std::chrono::milliseconds(2500) && *peakFixSpeedMetresPerSecond <= 100;
  }

  // The quality of a trace made from positions alone (no fixes, no accuracy).
  static CoachingLapTraceQuality synthetic(std::int64_t sampleCount) { return {1.0, 0.0, sampleCount, {}, {}, {}}; }

  bool operator==(const CoachingLapTraceQuality&) const = default;
};

struct CoachingLapTrace {
  std::int64_t lapNumber = 0;  // 0 for a trace made from positions alone
  std::chrono::microseconds lapDuration{0};
  std::vector<CoachingTraceSample> samples;  // in time order, distances non-decreasing
  CoachingLapTraceQuality quality;

  double lapLengthMetres() const { return samples.empty() ? 0.0 : samples.back().distanceMetres; }
};

struct RecordedCoachingLapTraces {
  std::vector<CoachingLapTrace> traces;  // in lap start order
  std::optional<double> originLatitude;  // the session's first row with a position
  std::optional<double> originLongitude;
  std::int64_t timedLapCount = 0;  // timed laps with a positive duration
};

// Elapsed time at a distance, interpolated between the samples around it;
// none outside the trace's first and last distance.
std::optional<std::chrono::microseconds> elapsedAtDistanceInTrace(const std::vector<CoachingTraceSample>& samples,
                                                                  double distanceMetres);

}  // namespace quorvane::corners
