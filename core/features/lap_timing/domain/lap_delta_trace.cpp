/*
 * Turns the profiles of two laps into a series of time gaps along session time, and reads it for
 * display, charts and gains per segment. The raw trace comes from fromProfiles; displaySeconds
 * runs its points through a filter, and toDisplaySmoothed stores the outcome in a new trace whose
 * flag keeps the filter from being applied twice. Lookups use binary search, so points must be in
 * ascending sessionMs order, which the constructor neither checks nor establishes.
 */
#include "core/features/lap_timing/domain/lap_delta_trace.h"

#include <algorithm>
#include <cmath>

#include "core/features/lap_timing/domain/lap_delta_display_filter.h"

namespace quorvane::lap_timing {

namespace {

// Gives points.size() when no point is later than t. Points sharing a time all count as reached:
// with times 100, 200, 200 and 300, t = 200 gives 3, so subtracting 1 lands on the last duplicate.
// Before the first point that subtraction would wrap, hence the front() checks in deltaAt and
// interpolatedDeltaAt.
std::size_t firstAfter(const std::vector<LapDeltaTracePoint>& points, std::int64_t t) {
  return static_cast<std::size_t>(
      std::upper_bound(points.begin(), points.end(), t,
                       [](std::int64_t value, const LapDeltaTracePoint& p) { return value < p.sessionMs; }) -
      points.begin());
}

}  // namespace

LapDeltaTrace::LapDeltaTrace(std::vector<LapDeltaTracePoint> points, std::int64_t lapStartMs,
                             std::optional<Micros> referenceDuration, bool reachesLapEnd, bool displaySmoothed)
    : points_(std::move(points)),
      lapStartMs_(lapStartMs),
      referenceDuration_(referenceDuration),
      reachesLapEnd_(reachesLapEnd),
      displaySmoothed_(displaySmoothed) {}

LapDeltaTrace::Ptr LapDeltaTrace::fromProfiles(const LapDeltaReferenceLap& lapProfile, const SessionLapSummary& lap,
                                               const LapDeltaReferenceLap& referenceProfile) {
  if (lap.durationMs <= 0 || referenceProfile.points().size() < 2 || lapProfile.points().size() < 2) return nullptr;
  std::vector<LapDeltaTracePoint> points;
  points.reserve(lapProfile.points().size());
  for (const LapDeltaReferencePoint& point : lapProfile.points()) {
    const std::optional<Micros> r = referenceProfile.elapsedAtDistance(point.distanceMetres);
    if (!r) continue;
    // The time axis is cut to whole milliseconds while the gap keeps microseconds: for a lap
    // started at 5000 ms, a point at 61,234,567 µs against 61,000,000 µs gives 66234 ms and
    // +0.234567 s.
    points.push_back({lap.startedAtMs + point.elapsed.count() / 1000,
                      static_cast<double>((point.elapsed - *r).count()) / 1e6});
  }
  if (points.size() < 2) return nullptr;
  // Points without a reference time were dropped above, possibly the last ones, so the final point
  // must also lie within 1 ms of the lap's end before its gap can stand for the finish.
  const bool reachesEnd = lapProfile.reachesLapEnd() && std::abs(lap.endedAtMs - points.back().sessionMs) <= 1;
  return std::make_shared<const LapDeltaTrace>(std::move(points), lap.startedAtMs, referenceProfile.duration(),
                                               reachesEnd, false);
}

std::optional<double> LapDeltaTrace::deltaAt(std::int64_t t) const {
  if (points_.empty() || t < points_.front().sessionMs) return std::nullopt;
  return points_[firstAfter(points_, t) - 1].deltaSeconds;
}

std::optional<double> LapDeltaTrace::interpolatedDeltaAt(std::int64_t t) const {
  if (points_.empty() || t < points_.front().sessionMs) return std::nullopt;
  const std::size_t i = firstAfter(points_, t);
  const LapDeltaTracePoint& a = points_[i - 1];
  if (i == points_.size()) return a.deltaSeconds;
  const LapDeltaTracePoint& b = points_[i];
  const std::int64_t span = b.sessionMs - a.sessionMs;
  if (span <= 0) return a.deltaSeconds;
  const double f = static_cast<double>(t - a.sessionMs) / static_cast<double>(span);
  return a.deltaSeconds + (b.deltaSeconds - a.deltaSeconds) * f;
}

std::optional<double> LapDeltaTrace::displayDeltaAt(std::int64_t t) const {
  if (displaySmoothed_) return deltaAt(t);
  return toDisplaySmoothed()->deltaAt(t);
}

std::vector<double> LapDeltaTrace::displaySeconds() const {
  std::vector<double> values;
  values.reserve(points_.size());
  if (displaySmoothed_ || points_.size() < 2) {
    for (const LapDeltaTracePoint& p : points_) values.push_back(p.deltaSeconds);
    return values;
  }
  LapDeltaDisplayFilter filter;
  const std::int64_t firstMs = points_.front().sessionMs;
  for (const LapDeltaTracePoint& p : points_) {
    const Micros at = std::chrono::milliseconds(p.sessionMs);
    if (!referenceDuration_) {
      values.push_back(filter.updateValue(std::chrono::milliseconds(p.sessionMs - firstMs), at, p.deltaSeconds));
      continue;
    }
    const Micros elapsed = std::chrono::milliseconds(p.sessionMs - lapStartMs_);
    // The trace stores only the gap, so the reference time is rebuilt from it: 30 s elapsed at
    // +0.25 s gives 29.75 s. Distance is not kept either, so 0 goes in.
    const LapDelta raw{elapsed, elapsed - Micros(std::llround(p.deltaSeconds * 1e6)), *referenceDuration_, 0};
    const std::optional<LapDelta> smoothed = filter.update(raw, at);
    values.push_back(smoothed->deltaSeconds());
  }
  // The finish gap is shown unfiltered, so the last displayed value agrees with the measured one.
  if (reachesLapEnd_) values.back() = points_.back().deltaSeconds;
  return values;
}

TelemetryTraceSeries LapDeltaTrace::toTraceSeries() const {
  constexpr double kSmallestBoundSeconds = 0.1;
  const std::vector<double> values = displaySeconds();
  TracePointsBuilder points(values.size());
  double bound = kSmallestBoundSeconds;
  for (std::size_t i = 0; i < values.size(); ++i) {
    points.add(points_[i].sessionMs, values[i]);
    // A value that is not finite is drawn as a gap; it never widens the range.
    if (std::isfinite(values[i])) bound = std::max(bound, std::abs(values[i]));
  }
  return TelemetryTraceSeries(false, TelemetryTraceKind::delta, points.build(),
                              {.downsampleStrategy = TraceDownsampleStrategy::average,
                               .minValue = -bound,
                               .maxValue = bound});
}

LapDeltaTrace::Ptr LapDeltaTrace::toDisplaySmoothed() const {
  if (displaySmoothed_ || points_.size() < 2) return std::make_shared<const LapDeltaTrace>(*this);
  const std::vector<double> values = displaySeconds();
  std::vector<LapDeltaTracePoint> points = points_;
  for (std::size_t i = 0; i < points.size(); ++i) points[i].deltaSeconds = values[i];
  return std::make_shared<const LapDeltaTrace>(std::move(points), lapStartMs_, referenceDuration_, reachesLapEnd_,
                                               true);
}

std::vector<std::int64_t> cornerSegmentBoundariesMs(std::vector<std::int64_t> apexMs, std::int64_t lapEndMs,
                                                    std::int64_t lapStartMs) {
  if (lapEndMs <= lapStartMs) return {};
  // Apexes on or outside the lap's ends are dropped, and fewer than two leave no midpoint to cut
  // at. A lap from 0 to 90000 with apexes at 20000, 50000 and 70000 gives 0, 35000, 60000 and
  // 90000, one segment per apex.
  std::erase_if(apexMs, [&](std::int64_t t) { return t <= lapStartMs || t >= lapEndMs; });
  if (apexMs.size() < 2) return {};
  std::sort(apexMs.begin(), apexMs.end());
  std::vector<std::int64_t> boundaries{lapStartMs};
  for (std::size_t i = 1; i < apexMs.size(); ++i) boundaries.push_back((apexMs[i - 1] + apexMs[i]) / 2);
  boundaries.push_back(lapEndMs);
  return boundaries;
}

std::optional<std::int64_t> stretchIndexAt(const std::vector<std::int64_t>& boundaries, std::int64_t t) {
  if (boundaries.size() < 2 || t < boundaries.front() || t > boundaries.back()) return std::nullopt;
  // Searching from the back gives a shared boundary to the later stretch: in {0, 35, 60, 90}, t =
  // 35 gives 1. Starting at size - 2 keeps t = 90 in stretch 2.
  for (auto n = static_cast<std::int64_t>(boundaries.size()) - 2; n >= 0; --n) {
    if (boundaries[static_cast<std::size_t>(n)] <= t) return n;
  }
  return std::nullopt;
}

std::vector<LapSegmentDelta> lapDeltaBySegment(const LapDeltaTrace& trace, const std::vector<std::int64_t>& boundaries) {
  const LapDeltaTrace::Ptr smoothed = trace.toDisplaySmoothed();
  const auto& points = smoothed->points();
  std::vector<LapSegmentDelta> segments;
  if (points.size() < 2 || boundaries.size() < 2) return segments;
  auto value = [&](std::int64_t x) {
    if (x > points.front().sessionMs) return *smoothed->interpolatedDeltaAt(x);
    return points.front().deltaSeconds;
  };
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const std::int64_t d = boundaries[i];
    const std::int64_t e = boundaries[i + 1];
    // An empty segment is skipped without renumbering, so segmentIndex still matches the boundary
    // pair but may have gaps.
    if (d >= e) continue;
    const double startValue = value(d);
    const double change = value(e) - startValue;
    if (!std::isfinite(change)) continue;
    std::int64_t turnMs = d;
    double turnValue = startValue;
    // Finds where the net change began: the lowest gap when the segment loses time, the highest
    // when it gains. Values 0.30, 0.10, 0.50 change by +0.20 and turn at 0.10. The strict
    // comparison keeps the earliest of equal values, and turnMs stays at the segment's start if no
    // point goes beyond the start value.
    for (std::size_t k = firstAfter(points, d); k < points.size() && points[k].sessionMs < e; ++k) {
      const double v = points[k].deltaSeconds;
      if (change >= 0 ? v < turnValue : v > turnValue) {
        turnValue = v;
        turnMs = points[k].sessionMs;
      }
    }
    segments.push_back({static_cast<std::int64_t>(i), turnMs, change});
  }
  return segments;
}

}  // namespace quorvane::lap_timing
