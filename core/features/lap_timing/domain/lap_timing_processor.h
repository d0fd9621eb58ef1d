#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/lap_delta_display_filter.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_start_finish_line.h"

namespace quorvane::lap_timing {

// No crossing closes a lap shorter than this, but the first crossing of a start the timer takes as flying (the
// car at speed at the first row): it closes the out lap however short.
inline constexpr Micros kMinimumLapTime = std::chrono::seconds(20);

// One input sample; times are session time since the session's start.
struct LapTimingSample {
  Micros elapsed{0};
  // true: a new position fix; false: a repeated fix; absent: unknown.
  std::optional<bool> isFreshPositionFix;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> speedKph;
  std::optional<double> horizontalAccuracyMetres;
  std::optional<std::int64_t> gpsWeekTimeMs;
};

// Row i of a GPS row list as a lap timing input sample.
LapTimingSample lapTimingSampleAt(const GpsRowReader& rows, std::size_t i);

// One completed lap.
struct LapTimingLap {
  std::int64_t number = 0;  // 0 for an out lap and an in lap, else the timed-lap count including this lap
  Micros startedAt{0};
  Micros endedAt{0};
  Micros duration{0};
  // Out or timed; an in lap only where the rows stop for an hour or more (the lap ends at the last row before).
  SessionLapType type = SessionLapType::timed;
  bool isBest = false;

  bool operator==(const LapTimingLap&) const = default;
};

using LapTimingLapList = std::shared_ptr<const std::vector<LapTimingLap>>;

// The snapshot after a sample. Immutable once returned; the lap list and the
// reference lap are shared, never changed.
struct LapTimingState {
  std::int64_t lapCount = 0;  // timed laps completed
  Micros currentLapStartedAt{0};
  std::optional<Micros> currentLapTime;
  std::optional<double> currentLapDistanceMetres;
  std::optional<Micros> lastCompletedLapTime;
  std::optional<Micros> bestLapTime;
  LapDeltaReferenceLap::Ptr bestLapReferenceLap;
  std::optional<LapDelta> currentLapDeltaToBestLap;
  LapTimingLapList completedLaps = std::make_shared<const std::vector<LapTimingLap>>();
  bool hasTimingData = false;
};

// Publishes the live delta: display-filtered, and at most every 200 ms.
class LapDeltaPublisher {
 public:
  std::optional<LapDelta> update(Micros lapElapsed, const LapDeltaReferenceLap* referenceLap, Micros sessionTime,
                                 double distanceMetres);
  // Seeds the filter with the delta at the line and publishes the next update at once.
  void restartAtLapStart(Micros lapStart, const LapDeltaReferenceLap* referenceLap);

 private:
  LapDeltaDisplayFilter filter_{std::chrono::milliseconds(500)};
  std::optional<Micros> lastPublishedAt_;
  std::optional<LapDelta> lastDelta_;
};

// Turns one session's time-ordered GPS samples into laps: forward crossings of
// the start/finish line close laps, classed out or timed, with the best lap
// and a live delta to it. One processor serves one pass; no I/O, no locks.
class LapTimingProcessor {
 public:
  static LapTimingProcessor forSession(const TrackStartFinishLine& startFinishLine) {
    return LapTimingProcessor(startFinishLine);
  }
  // Without `trackLiveDelta` the processor keeps no lap profiles, reference
  // laps or live delta, only the laps themselves (all a replay needs); the
  // laps found are the same.
  explicit LapTimingProcessor(TrackStartFinishLine startFinishLine, bool trackLiveDelta = true);
  ~LapTimingProcessor();
  LapTimingProcessor(LapTimingProcessor&&) noexcept;
  LapTimingProcessor& operator=(LapTimingProcessor&&) noexcept;

  // Samples come in non-decreasing `elapsed` order. Samples an hour or more apart end the lap in progress at
  // the first of them and start an out lap at the second: no lap holds such a gap.
  const LapTimingState& addSample(const LapTimingSample& sample);
  const LapTimingState& state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The session's lap summaries from a final state: the completed laps, then the
// lap in progress up to `sessionEnd` (an in lap after timed or out laps, an out
// lap when none closed).
std::vector<SessionLapSummary> sessionLapSummariesFromTimingState(const LapTimingState& state, Micros sessionEnd);

// Replays stored GPS rows through a fresh processor. The session ends at the
// later of the last row and `sessionDuration`. The rows must not change
// during the replay (std::logic_error when their count does).
std::vector<SessionLapSummary> recomputeRecordedLaps(const samples::GpsSampleListPtr& rows,
                                                     const TrackStartFinishLine& startFinishLine,
                                                     Micros sessionDuration);

}  // namespace quorvane::lap_timing
