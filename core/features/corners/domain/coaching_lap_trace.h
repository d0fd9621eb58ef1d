#pragma once

// A recorded lap measured along its own path: elapsed time and speed at each
// distance from the lap start, with the quality figures that decide what the
// trace may be used for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::corners {

struct CoachingTraceSample {
  std::chrono::microseconds elapsed{0};  // from the lap start
  double distanceMetres = 0;             // along the lap
  std::optional<double> speedKph;

  bool operator==(const CoachingTraceSample&) const = default;
};

struct CoachingLapTraceQuality {
  std::int64_t sampleCount = 0;
  double goodSampleShare = 0;
  double gapFigure = 0;
  std::optional<double> longestFixIntervalSeconds;
  std::optional<double> deviationFigure;

  bool isUsableForMetrics() const { return sampleCount >= 50 && goodSampleShare >= 0.8 && gapFigure <= 30; }
  bool isUsableForSplitLineTiming() const {
    return isUsableForMetrics() || (sampleCount >= 50 && goodSampleShare >= 0.8 && longestFixIntervalSeconds &&
                                    deviationFigure && *longestFixIntervalSeconds <= 2.5 && *deviationFigure <= 100);
  }
  bool isUsableForModel() const { return sampleCount >= 50 && goodSampleShare >= 0.9 && gapFigure <= 30; }

  bool operator==(const CoachingLapTraceQuality&) const = default;
};

struct CoachingLapTrace {
  std::int64_t lapNumber = 0;
  std::chrono::microseconds lapDuration{0};
  std::vector<CoachingTraceSample> samples;  // in distance order
  CoachingLapTraceQuality quality;

  double lapLengthMetres() const { return samples.empty() ? 0.0 : samples.back().distanceMetres; }
};

struct RecordedCoachingLapTraces {
  std::vector<CoachingLapTrace> traces;
  std::optional<double> originLatitude;  // the session's first fix
  std::optional<double> originLongitude;
  std::int64_t timedLapCount = 0;
};

// Elapsed time at a distance, interpolated between the samples around it;
// none outside the trace's first and last distance.
std::optional<std::chrono::microseconds> elapsedAtDistanceInTrace(const std::vector<CoachingTraceSample>& samples,
                                                                  double distanceMetres);

}  // namespace quorvane::corners
