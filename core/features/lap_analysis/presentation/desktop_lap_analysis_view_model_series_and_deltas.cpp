// The distance axes, each lap's chart series moved onto the subject lap's clock, and the deltas against the
// base lap; all memoised until the lap set or the session changes.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <utility>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"

namespace quorvane::lap_analysis {

namespace desktop_lap_analysis_view_model {

// A delta trace as a chart series: seconds behind the base at each point.
LapTraceSeriesPtr deltaTraceSeries(const lap_timing::LapDeltaTrace& trace) {
  TracePointsBuilder builder(trace.points().size());
  for (const auto& point : trace.points()) builder.add(point.sessionMs, point.deltaSeconds);
  return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, builder.build());
}

}  // namespace desktop_lap_analysis_view_model

using namespace desktop_lap_analysis_view_model;

// ---- Distance axes, series and deltas

std::string DesktopLapAnalysisViewModel::subjectKeyText() const {
  // The text "null" keeps cache keys well formed without a subject. The subject is part of the
  // delta keys because the placed profiles behind the deltas depend on its path.
  const auto subject = subjectLap();
  return subject ? subject->key() : std::string("null");
}

lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::distanceProfileFor(const ComparisonLap& lap) {
  return profileOf(lap);
}

// Projects a lap's distance profile onto the subject's path, so that a given distance means the
// same place on track for both. The subject needs no projection and gets null.
lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::projectedProfileFor(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject || subject->isSameAs(lap)) return nullptr;
  const std::string key = subject->key() + "|" + lap.key();
  if (const auto found = projectedProfiles_.find(key); found != projectedProfiles_.end()) return found->second;
  const auto own = profileOf(lap);
  const auto path = profileOf(*subject);
  lap_timing::LapDeltaReferenceLap::Ptr projected;
  if (own && path) projected = lap_timing::projectProfileOntoPath(*path, *own);
  // A null result is stored too, so a projection that failed is not attempted on every call.
  projectedProfiles_.emplace(key, projected);
  return projected;
}

// Prefers the projected profile and falls back to the lap's own distances, which is also what the
// subject gets. The result is null only if the lap has no profile at all.
lap_timing::LapDeltaReferenceLap::Ptr DesktopLapAnalysisViewModel::placedProfileFor(const ComparisonLap& lap) {
  const auto own = profileOf(lap);
  if (!own) return nullptr;
  const auto projected = projectedProfileFor(lap);
  return projected ? projected : own;
}

// Cached per subject and base, with "none" standing in for a missing base. The base profile may be
// null here, so callers that need the second lap must check the axis's reference(), as
// cornerRotations does.
LapComparisonAxisPtr DesktopLapAnalysisViewModel::distanceAxis() {
  const auto subject = subjectLap();
  if (!subject || !playback_) return nullptr;
  const std::string key = subject->key() + ">" + (baseLap_ ? baseLap_->key() : std::string("none"));
  if (const auto found = axes_.find(key); found != axes_.end()) return found->second;
  const auto subjectProfile = profileOf(*subject);
  const auto baseProfile = baseLap_ ? profileOf(*baseLap_) : nullptr;
  LapComparisonAxisPtr axis;
  if (subjectProfile) {
    if (auto built = lap_timing::LapComparisonAxis::build(subjectProfile, baseProfile)) {
      axis = std::make_shared<const lap_timing::LapComparisonAxis>(std::move(*built));
    }
  }
  // A null axis is cached as well; the early return above for a missing playback is not.
  axes_.emplace(key, axis);
  return axis;
}

// Cuts the lap out of its bundle, takes out time that doesn't count as driven, and moves the rest
// to the subject's start. The shift comes last because the window and the clock both work in the
// lap's own session time.
LapChartSeriesList DesktopLapAnalysisViewModel::seriesForLap(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject) return emptySeriesList();
  const std::string key = subject->key() + "<" + lap.key();
  if (const auto found = lapSeries_.find(key); found != lapSeries_.end()) return found->second;
  const auto bundle = chartBundleOfLap(lap);
  // With the subject starting at 60000 and this lap at 150000 the shift is -90000, so a point at
  // 151000 is drawn at 61000, one second into both laps.
  const std::int64_t shift = subject->lap().startedAtMs - lap.lap().startedAtMs;
  const auto clock = drivenClockOf(lap);
  auto series = std::make_shared<std::vector<TelemetryTraceSeries>>();
  for (const auto& one : *bundle) {
    // The extra millisecond puts the window's end beyond the lap's, so a point stamped exactly at
    // endedAtMs can still be included.
    auto cut = one.windowed(lap.lap().startedAtMs, lap.lap().endedAtMs + 1);
    if (!cut) continue;
    if (clock.leavesTimeOut()) cut = lap_timing::drivenSeries(*cut, clock);
    series->push_back(shift != 0 ? cut->shifted(shift) : *cut);
  }
  LapChartSeriesList result = std::move(series);
  lapSeries_.emplace(key, result);
  return result;
}

// The subject's delta against the base. It is already in the subject's session time, so unlike
// deltaSeriesForLap it needs no shift. Trace and chart series are cached separately, and a null of
// either is kept.
LapTraceSeriesPtr DesktopLapAnalysisViewModel::deltaSeries() {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || !playback_) return nullptr;
  const std::string key = subject->key() + ">" + baseLap_->key();
  if (const auto found = pairDeltaSeries_.find(key); found != pairDeltaSeries_.end()) return found->second;
  lap_timing::LapDeltaTrace::Ptr trace;
  if (const auto found = pairDeltaTraces_.find(key); found != pairDeltaTraces_.end()) {
    trace = found->second;
  } else {
    const auto own = placedProfileFor(*subject);
    const auto base = placedProfileFor(*baseLap_);
    if (own && base) {
      // Both profiles are placed on the subject's path, so times are compared at the same spot,
      // while the lap passed in has its undriven time taken out.
      trace = lap_timing::LapDeltaTrace::fromProfiles(*own, drivenClockOf(*subject).drivenLap(subject->lap()), *base);
    }
    pairDeltaTraces_.emplace(key, trace);
  }
  LapTraceSeriesPtr series = trace ? deltaTraceSeries(*trace) : nullptr;
  pairDeltaSeries_.emplace(key, series);
  return series;
}

// The trace keeps the lap's own session time; moving it under the subject is left to
// deltaSeriesForLap. The base has no delta against itself and yields null.
lap_timing::LapDeltaTrace::Ptr DesktopLapAnalysisViewModel::deltaTraceForLap(const ComparisonLap& lap) {
  if (!baseLap_ || baseLap_->isSameAs(lap)) return nullptr;
  const std::string key = subjectKeyText() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = lapDeltaTraces_.find(key); found != lapDeltaTraces_.end()) return found->second;
  const auto own = placedProfileFor(lap);
  const auto base = placedProfileFor(*baseLap_);
  lap_timing::LapDeltaTrace::Ptr trace;
  if (own && base) trace = lap_timing::LapDeltaTrace::fromProfiles(*own, drivenClockOf(lap).drivenLap(lap.lap()), *base);
  lapDeltaTraces_.emplace(key, trace);
  return trace;
}

// Smooths a separate trace for display and caches it apart, so deltaTraceForLap still returns the
// unsmoothed values.
lap_timing::LapDeltaTrace::Ptr DesktopLapAnalysisViewModel::displayDeltaTraceForLap(const ComparisonLap& lap) {
  if (!baseLap_) return nullptr;
  const std::string key = subjectKeyText() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = displayDeltaTraces_.find(key); found != displayDeltaTraces_.end()) return found->second;
  const auto trace = deltaTraceForLap(lap);
  lap_timing::LapDeltaTrace::Ptr smoothed = trace ? trace->toDisplaySmoothed() : nullptr;
  displayDeltaTraces_.emplace(key, smoothed);
  return smoothed;
}

LapTraceSeriesPtr DesktopLapAnalysisViewModel::deltaSeriesForLap(const ComparisonLap& lap) {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || !playback_) return nullptr;
  // The base is drawn as a flat zero line from the subject's start over the base's own duration.
  // With a subject start of 60000 and a base lap of 95000 ms, the points are at 60000 and 155000.
  if (baseLap_->isSameAs(lap)) {
    const std::int64_t start = subject->lap().startedAtMs;
    TracePoints flat({start, start + baseLap_->lap().durationMs}, {0.0, 0.0});
    TelemetryTraceSeriesOptions options;
    options.minValue = 0;
    options.maxValue = 0;
    return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::delta, std::move(flat), options);
  }
  const std::string key = subject->key() + "|" + lap.key() + ">" + baseLap_->key();
  if (const auto found = lapDeltaSeries_.find(key); found != lapDeltaSeries_.end()) return found->second;
  const auto trace = deltaTraceForLap(lap);
  LapTraceSeriesPtr series;
  if (trace) {
    series = deltaTraceSeries(*trace);
    const std::int64_t shift = subject->lap().startedAtMs - lap.lap().startedAtMs;
    // The trace is in the lap's session time, so its series is moved by the difference of the two
    // starts to begin with the subject.
    if (shift != 0) series = std::make_shared<const TelemetryTraceSeries>(series->shifted(shift));
  }
  lapDeltaSeries_.emplace(key, series);
  return series;
}

// Finds when the lap was where the subject is at this instant, going from subject time to distance
// and from distance to lap time. The result is on the subject's clock, not the lap's: it is the
// subject's start plus the lap's elapsed time. Any missing step gives no value.
std::optional<std::int64_t> DesktopLapAnalysisViewModel::alignedInstantFor(const ComparisonLap& lap,
                                                                           std::int64_t instantMs) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  if (subject->isSameAs(lap)) return instantMs;
  const auto subjectProfile = profileOf(*subject);
  const auto placed = placedProfileFor(lap);
  if (!subjectProfile || !placed) return std::nullopt;
  const auto distance =
      subjectProfile->distanceAtElapsed(std::chrono::milliseconds(instantMs - subject->lap().startedAtMs));
  if (!distance) return std::nullopt;
  const auto elapsed = placed->elapsedAtDistance(*distance);
  if (!elapsed) return std::nullopt;
  // The elapsed time is in microseconds, hence the division. If the subject started at 60000 and
  // the lap needed 10500000 µs to the same distance, the result is 70500.
  return subject->lap().startedAtMs + elapsed->count() / 1000;
}

}  // namespace quorvane::lap_analysis
