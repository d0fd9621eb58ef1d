#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::lap_timing {

// How far a lap's span and its time may differ by their rounding to the millisecond alone.
inline constexpr std::int64_t kLapRoundingMs = 1;

// The time within a lap's span that nobody drove: for a clockFault lap, what its span holds beyond its duration
// and their rounding (the import times such a lap as it was driven, leaving out a clock set ahead); 0 for every
// other lap.
std::int64_t undrivenMsOf(const SessionLapSummary& lap);

// The time driven from `fromMs` to `toMs`: the stretch less the time nobody drove of the `laps` within it.
std::int64_t drivenMsBetween(const std::vector<SessionLapSummary>& laps, std::int64_t fromMs, std::int64_t toMs);

// A lap's time as it was driven, on the session's axis (ms). A lap the logger's clock was set ahead in
// (undrivenMsOf) holds time nobody drove in the one step between two of its rows that the clock
// jumped: on this clock that step lasts only what its duration leaves of it, and everything after it comes
// earlier by the time left out, so the lap ends at its start plus its duration. Any other lap, and one whose rows
// hold no step that long, reads the session's time unchanged.
class LapDrivenClock {
 public:
  LapDrivenClock() = default;

  // The clock of `lap`, its step found among `rows` (the session's GPS rows, in time order).
  static LapDrivenClock of(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows);

  bool leavesTimeOut() const { return undrivenMs_ > 0; }
  std::int64_t undrivenMs() const { return undrivenMs_; }

  // The time driven by a session time; within the step, its share of what was driven across it.
  std::int64_t drivenAt(std::int64_t sessionMs) const;
  // The session time a driven time falls on; the inverse of drivenAt.
  std::int64_t sessionAt(std::int64_t drivenMs) const;

  // The step the clock jumped in, on this clock: from the row before it to the row after it; none when the lap
  // leaves no time out. Nothing between the two was timed.
  struct Stretch {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
  };
  std::optional<Stretch> untimedStretch() const;

  // The lap on this clock: it ends at its start plus its duration.
  SessionLapSummary drivenLap(SessionLapSummary lap) const;

 private:
  std::int64_t stepFromMs_ = 0;  // session ms of the row before the step
  std::int64_t stepToMs_ = 0;    // and of the row after it
  std::int64_t undrivenMs_ = 0;
};

// LapDeltaReferenceLap::fromGpsSamples with the rows' times read on `clock`, so a lap the clock left time out of
// is profiled as it was driven (made beside it, in lap_delta_reference_lap.cpp).
LapDeltaReferenceLap::Ptr drivenLapProfile(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows,
                                           const LapDrivenClock& clock);

// A chart series with every point's time read on `clock`; the values and the range unchanged.
TelemetryTraceSeries drivenSeries(const TelemetryTraceSeries& series, const LapDrivenClock& clock);

}  // namespace quorvane::lap_timing
