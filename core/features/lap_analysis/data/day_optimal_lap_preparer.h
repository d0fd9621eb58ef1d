#pragma once

// Gathers one day's sessions for the day optimal lap and runs its analysis on the main loop in short
// slices: the streams of every session of the day (the anchor's as given, the others loaded), the split
// lines, then the stepped run. An unchanged day answers from the cache.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/lap_timing/data/day_optimal_lap_runner.h"
#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::session {
class SessionStreamSource;
}

namespace quorvane::lap_analysis {

// What the day analysis reads of one session.
struct DayOptimalSessionStreams {
  CoastProfile coast = CoastProfile::empty();
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
};

using DayOptimalStreamsLoader = std::function<QCoro::Task<DayOptimalSessionStreams>(SessionRecordingSummary)>;

class DayOptimalLapPreparer {
 public:
  // Streams come from `source`: GPS rows and the OBD rows corrected as the lap analysis shows them.
  explicit DayOptimalLapPreparer(std::shared_ptr<session::SessionStreamSource> source,
                                 lap_timing::MicrosecondClock clock = lap_timing::steadyMicrosecondClock());

  // The session's coast profile, GPS rows and corrected OBD rows; a failed read reaches the caller.
  QCoro::Task<DayOptimalSessionStreams> loadSessionStreams(SessionRecordingSummary session) const;

  // The day analysis of `sessions` (the anchor among them): a hit in `cache` under the anchor's day and the
  // fingerprint at once; otherwise every session's streams (the anchor's given, the others through
  // `loadStreams`, else loadSessionStreams), the analysis in slices, and the result kept in the cache unless it
  // failed only for want of a corner model. None when `isCancelled` answers yes before the run or after a slice.
  QCoro::Task<std::optional<lap_timing::DayOptimalLapAnalysis>> analyze(
      SessionRecordingSummary anchor, DayOptimalSessionStreams anchorStreams,
      std::shared_ptr<lap_timing::InMemoryDayOptimalLapCache> cache, std::vector<SessionRecordingSummary> sessions,
      std::string fingerprint, std::function<bool()> isCancelled, std::vector<TrackSectorSplitLine> splitLines,
      DayOptimalStreamsLoader loadStreams = {}) const;

 private:
  std::shared_ptr<session::SessionStreamSource> source_;
  lap_timing::MicrosecondClock clock_;
};

}  // namespace quorvane::lap_analysis
