#pragma once

// One session's laps and samples condensed into the figures of the lap table
// and the lap analysis: per lap its gap to the session's best, whether it is an
// outlier, its top speed, its highest heart rate and whether GPS positions
// cover it; for the session its best lap and the spread of its clean timed
// laps. A value built once from read-only inputs, so callers may build it on a
// worker.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::session {

struct SessionAnalysisInsights {
  std::optional<SessionLapSummary> bestLap;
  // The best lap less the all-time best given; negative for a new best.
  std::optional<std::int64_t> bestLapDeltaToAllTimeMs;
  // Population standard deviation of the clean timed laps; needs two of them.
  std::optional<std::int64_t> consistencyMs;
  std::int64_t timedLapCount = 0;  // clean timed laps
  std::optional<std::int64_t> averageLapMs;
  std::int64_t outlierLapCount = 0;

  bool operator==(const SessionAnalysisInsights&) const = default;
};

struct LapAnalysisRow {
  SessionLapSummary lap;
  // None for the best lap itself, laps that are not timed, outliers, and without a best lap.
  std::optional<std::int64_t> deltaToBestMs;
  bool isOutlier = false;
  std::optional<double> topSpeedKph;
  std::optional<std::int64_t> maxHeartRateBpm;
  bool hasGpsCoverage = false;

  bool operator==(const LapAnalysisRow&) const = default;
};

// A clean timed lap is timed, longer than 0 ms and no outlier. A sample lies in
// a lap when start ≤ elapsed < end; each list is scanned once, in order, with a
// lap cursor that never moves back: once a sample reaches a lap's end, later
// samples of that list no longer count for it, even when out of order.
class SessionAnalysisReport {
 public:
  static SessionAnalysisReport build(const samples::GpsSampleList& gpsSamples, const samples::HeartRateSampleList& heartRateSamples,
                                     const std::vector<SessionLapSummary>& laps,
                                     const samples::TelemetrySampleList& obdSamples,
                                     std::optional<std::int64_t> allTimeBestLapDurationMs = std::nullopt);

  const SessionAnalysisInsights& insights() const { return insights_; }
  // One row per lap, by lap start.
  const std::vector<LapAnalysisRow>& rows() const { return rows_; }

  // The first row with the lap's number and start, or none.
  const LapAnalysisRow* rowForLap(const SessionLapSummary& lap) const;

 private:
  SessionAnalysisInsights insights_;
  std::vector<LapAnalysisRow> rows_;
};

}  // namespace quorvane::session
