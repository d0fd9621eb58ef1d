#include "core/features/lap_timing/domain/lap_driven_clock.h"

#include <algorithm>
#include <cmath>

#include "core/features/lap_timing/domain/gps_row_reader.h"

namespace quorvane::lap_timing {

std::int64_t undrivenMsOf(const SessionLapSummary& lap) {
  if (lap.type != SessionLapType::clockFault || lap.durationMs < 0) return 0;
  const std::int64_t span = lap.endedAtMs - lap.startedAtMs;
  // The lap's start, end and time are each rounded to the millisecond from the instants its line crossings were
  // timed at, so a span a millisecond past the time (a clock set back and put right leaves none out) is rounding:
  // read as time left out, any row step of the lap would be taken for the clock's jump.
  return span - lap.durationMs > kLapRoundingMs ? span - lap.durationMs : 0;
}

std::int64_t drivenMsBetween(const std::vector<SessionLapSummary>& laps, std::int64_t fromMs, std::int64_t toMs) {
  std::int64_t driven = toMs - fromMs;
  for (const SessionLapSummary& lap : laps) {
    if (lap.startedAtMs >= fromMs && lap.endedAtMs <= toMs) driven -= undrivenMsOf(lap);
  }
  return std::max<std::int64_t>(0, driven);
}

LapDrivenClock LapDrivenClock::of(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows) {
  LapDrivenClock clock;
  const std::int64_t undriven = undrivenMsOf(lap);
  if (undriven <= 0 || !rows) return clock;
  // The widest step between neighbouring rows inside the lap's span, or across one of its ends: the time left out
  // lies in the step the clock jumped, the only one longer than that time.
  const GpsRowReader reader(*rows);
  std::optional<std::int64_t> before;
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const std::int64_t at = reader.elapsedMs(i);
    if (before && at > lap.startedAtMs && *before < lap.endedAtMs && at - *before > undriven &&
        at - *before > clock.stepToMs_ - clock.stepFromMs_) {
      clock.stepFromMs_ = *before;
      clock.stepToMs_ = at;
    }
    if (at >= lap.endedAtMs) break;
    before = at;
  }
  if (clock.stepToMs_ > clock.stepFromMs_) clock.undrivenMs_ = undriven;
  return clock;
}

std::int64_t LapDrivenClock::drivenAt(std::int64_t sessionMs) const {
  if (undrivenMs_ <= 0 || sessionMs <= stepFromMs_) return sessionMs;
  if (sessionMs >= stepToMs_) return sessionMs - undrivenMs_;
  const double step = static_cast<double>(stepToMs_ - stepFromMs_);
  const double driven = static_cast<double>(stepToMs_ - stepFromMs_ - undrivenMs_);
  return stepFromMs_ + std::llround(static_cast<double>(sessionMs - stepFromMs_) * driven / step);
}

std::int64_t LapDrivenClock::sessionAt(std::int64_t drivenMs) const {
  if (undrivenMs_ <= 0 || drivenMs <= stepFromMs_) return drivenMs;
  const std::int64_t drivenTo = stepToMs_ - undrivenMs_;
  if (drivenMs >= drivenTo) return drivenMs + undrivenMs_;
  const double step = static_cast<double>(stepToMs_ - stepFromMs_);
  const double driven = static_cast<double>(drivenTo - stepFromMs_);
  return stepFromMs_ + std::llround(static_cast<double>(drivenMs - stepFromMs_) * step / driven);
}

std::optional<LapDrivenClock::Stretch> LapDrivenClock::untimedStretch() const {
  if (undrivenMs_ <= 0) return std::nullopt;
  return Stretch{stepFromMs_, stepToMs_ - undrivenMs_};
}

SessionLapSummary LapDrivenClock::drivenLap(SessionLapSummary lap) const {
  if (undrivenMs_ > 0) lap.endedAtMs = drivenAt(lap.endedAtMs);
  return lap;
}

}  // namespace quorvane::lap_timing

namespace quorvane::lap_timing {

TelemetryTraceSeries drivenSeries(const TelemetryTraceSeries& series, const LapDrivenClock& clock) {
  if (!clock.leavesTimeOut()) return series;
  const TracePoints& points = series.points();
  TracePointsBuilder builder(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) builder.add(clock.drivenAt(points.timeAt(i)), points.valueAt(i));
  TelemetryTraceSeriesOptions options;
  options.id = series.id();
  options.customLabel = series.customLabel();
  options.customUnit = series.customUnit();
  options.downsampleStrategy = series.downsampleStrategy();
  options.holdWindow = series.holdWindow();
  options.stepped = series.stepped();
  options.minValue = series.minValue();
  options.maxValue = series.maxValue();
  return TelemetryTraceSeries(series.estimated(), series.kind(), builder.build(), std::move(options));
}

}  // namespace quorvane::lap_timing
