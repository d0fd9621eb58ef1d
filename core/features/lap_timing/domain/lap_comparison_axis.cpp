/*
 * Re-measures one lap's points along another lap's GPS path and answers time and distance
 * questions on the resulting axis. Building the axis runs the projection once: it walks the points
 * in order, looks for each one's nearest path segment around the previous match, then spreads
 * points that piled up at either end. A reference time is found by turning the analysed time into
 * a distance and that distance into a time on the projected lap, or on the raw reference when
 * projection gave nothing. With no reference at all, the analysed time itself is used, floored at
 * zero.
 */
#include "core/features/lap_timing/domain/lap_comparison_axis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/features/lap_timing/domain/split_line_geometry.h"

namespace quorvane::lap_timing {

namespace {

constexpr double kMaxOffsetSquared = 1600.0;  // 40 m from the path
// Lets a search begin a little behind the last match, so a point that was matched too far ahead
// does not hide the right segment from the next one.
constexpr double kLookBackMetres = 25.0;

// Flat plane in metres around one origin. Longitude is shrunk by the cosine of the origin's
// latitude: at 60 degrees a degree of longitude counts for half as many metres as a degree of
// latitude.
struct PathPlane {
  double lat0 = 0;
  double lon0 = 0;
  double cosLat0 = 1;
  std::pair<double, double> of(double lat, double lon) const {
    return {(lon - lon0) * cosLat0 * kMetresPerDegree, (lat - lat0) * kMetresPerDegree};
  }
};

struct PathMatch {
  double distance = 0;
  double offsetSquared = 0;
};

// Points beyond the path's ends are all pinned to 0 or to total; this spaces such runs out again
// in proportion to the profile's own distances. Both vectors must have the same length, as they
// are indexed together.
void spreadClampedEnds(std::vector<LapDeltaReferencePoint>& points, const std::vector<LapDeltaReferencePoint>& source,
                       bool reachesLapEnd, bool startsAtLapStart, double total) {
  const std::size_t n = points.size();
  if (n < 2) return;
  std::size_t a = n;
  while (a > 0 && points[a - 1].distanceMetres >= total) --a;
  const std::size_t run = n - a;
  if (run >= 2 || (run == 1 && reachesLapEnd)) {
    // b is the last distance before the run, c the profile's own distance there and e its last
    // one. With total 1000, b 980, c 990 and e 1010, a point at 1000 in the profile lands on 980 +
    // 10/20 * 20 = 990.
    const double b = a == 0 ? 0 : points[a - 1].distanceMetres;
    const double c = a == 0 ? source.front().distanceMetres : source[a - 1].distanceMetres;
    const double e = source.back().distanceMetres;
    for (std::size_t i = a; i < n; ++i) {
      double value = points[i].distanceMetres;
      if (i == n - 1) {
        if (reachesLapEnd) value = total;
      } else if (e - c > 0) {
        value = b + (source[i].distanceMetres - c) / (e - c) * (total - b);
      }
      points[i].distanceMetres = std::min(value, total);
    }
  }
  std::size_t last = 0;  // last index of the leading run at or below 0, among all but the last point
  bool any = false;
  for (std::size_t i = 0; i + 1 < n && points[i].distanceMetres <= 0; ++i) {
    last = i;
    any = true;
  }
  if (any && last >= 1) {
    const double c = points[last + 1].distanceMetres;
    const double s = source[last + 1].distanceMetres;
    const double f = source.front().distanceMetres;
    for (std::size_t j = 1; j <= last; ++j) {
      // If the profile has 0, 4, 8 and 16 m and the last of these was placed at 12 m, the pinned
      // points at 4 and 8 m move to 3 and 6 m.
      const double value = s - f > 0 ? (source[j].distanceMetres - f) / (s - f) * c : 0.0;
      points[j].distanceMetres = std::clamp(value, 0.0, std::max(c, 0.0));
    }
  }
  if (startsAtLapStart) points.front().distanceMetres = 0;
}

}  // namespace

LapDeltaReferenceLap::Ptr projectProfileOntoPath(const LapDeltaReferenceLap& path, const LapDeltaReferenceLap& profile) {
  if (!path.hasPositions() || !profile.hasPositions()) return nullptr;
  const auto& pathPoints = path.points();
  PathPlane plane;
  plane.lat0 = *pathPoints.front().latitude;
  plane.lon0 = *pathPoints.front().longitude;
  plane.cosLat0 = std::cos(plane.lat0 * std::numbers::pi / 180.0);
  std::vector<std::pair<double, double>> xy;
  xy.reserve(pathPoints.size());
  for (const auto& p : pathPoints) xy.push_back(plane.of(*p.latitude, *p.longitude));
  const double total = pathPoints.back().distanceMetres;
  const std::size_t count = pathPoints.size();

  // Finds the closest segment that overlaps the stretch from..to of the path, or none if they all
  // lie too far off. Stopping at the first segment beyond `to` relies on path distances being in
  // ascending order.
  const auto nearest = [&](double x, double y, double from, double to, std::size_t first,
                           std::optional<std::pair<double, double>> heading) -> std::optional<PathMatch> {
    std::optional<PathMatch> best;
    for (std::size_t i = first; i + 1 < count; ++i) {
      const double startDistance = pathPoints[i].distanceMetres;
      const double endDistance = pathPoints[i + 1].distanceMetres;
      if (startDistance > to) break;
      if (endDistance < from) continue;
      const double dx = xy[i + 1].first - xy[i].first;
      const double dy = xy[i + 1].second - xy[i].second;
      // Segments that run against the direction of travel are skipped, which keeps the two close
      // legs of a hairpin apart.
      if (heading && dx * heading->first + dy * heading->second < 0) continue;
      const double lengthSquared = dx * dx + dy * dy;
      double u = lengthSquared > 0 ? ((x - xy[i].first) * dx + (y - xy[i].second) * dy) / lengthSquared : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double px = xy[i].first + dx * u - x;
      const double py = xy[i].second + dy * u - y;
      const double q = px * px + py * py;
      if (q <= kMaxOffsetSquared && (!best || q < best->offsetSquared)) {
        best = PathMatch{startDistance + (endDistance - startDistance) * u, q};
      }
    }
    return best;
  };

  const auto& source = profile.points();
  // h is the path distance of the last match, d the profile distance where it was made. An
  // unmatched point changes neither, so t and the search window grow until the path is found
  // again.
  double h = 0;
  double d = source.front().distanceMetres;
  std::size_t j = 0;
  std::optional<std::pair<double, double>> previous;
  std::vector<LapDeltaReferencePoint> result;
  result.reserve(source.size());
  for (const auto& point : source) {
    const double t = std::max(0.0, point.distanceMetres - d);
    // Slack for the two paths differing in length. With h 500 and t 60 this is 30, so the first
    // search covers 475 to 590 m and the second 590 to 700 m.
    const double u = std::max(20.0, t * 0.5);
    const auto [x, y] = plane.of(*point.latitude, *point.longitude);
    std::optional<std::pair<double, double>> heading;
    if (previous) {
      const double hx = x - previous->first;
      const double hy = y - previous->second;
      // Steps under 2 m say too little about direction to rule out segments.
      if (hx * hx + hy * hy >= 4) heading = std::make_pair(hx, hy);
    }
    while (j + 2 < count && pathPoints[j + 1].distanceMetres < h - kLookBackMetres) ++j;
    auto match = nearest(x, y, h - kLookBackMetres, h + t + u, j, heading);
    if (!match) {
      std::size_t k = j;
      while (k < count && pathPoints[k].distanceMetres < h + t + u) ++k;
      // k is the first path point at or past the window's start; one step back includes the
      // segment that contains that start.
      const std::size_t first = std::max(j, k == 0 ? 0 : k - 1);
      match = nearest(x, y, h + t + u, std::min(total, h + t + 4 * u + 20), first, heading);
    }
    double distance = h;
    if (match) {
      // Never behind the previous match: the lookups binary-search these distances and need them
      // in order.
      distance = std::max(match->distance, h);
      h = distance;
      d = point.distanceMetres;
    }
    result.push_back({distance, point.elapsed, point.latitude, point.longitude});
    previous = std::make_pair(x, y);
  }
  spreadClampedEnds(result, source, profile.reachesLapEnd(), profile.startsAtLapStart(), total);
  return std::make_shared<const LapDeltaReferenceLap>(std::move(result), profile.storedDuration(),
                                                      profile.startsAtLapStart(), profile.reachesLapEnd());
}

std::optional<LapComparisonAxis> LapComparisonAxis::build(LapDeltaReferenceLap::Ptr analyzed,
                                                          LapDeltaReferenceLap::Ptr reference) {
  if (!analyzed) return std::nullopt;
  const auto total = analyzed->totalDistanceMetres();
  // Written as a negation so that a total that is not a number is refused too.
  if (!total || !(*total > 0)) return std::nullopt;
  LapComparisonAxis axis;
  axis.analyzed_ = std::move(analyzed);
  axis.analyzedTotalDistanceMetres_ = *total;
  if (reference) {
    axis.referenceDuration_ = reference->storedDuration();
    axis.reprojectedReference_ = projectProfileOntoPath(*axis.analyzed_, *reference);
  }
  // Moved last, since the block above still reads through the pointer.
  axis.reference_ = std::move(reference);
  return axis;
}

std::optional<double> LapComparisonAxis::analyzedFraction(Micros elapsed) const {
  const auto distance = analyzed_->distanceAtElapsed(elapsed);
  if (!distance) return std::nullopt;
  return *distance / analyzedTotalDistanceMetres_;
}

std::optional<double> LapComparisonAxis::analyzedDistanceAt(Micros elapsed) const {
  return analyzed_->distanceAtElapsed(elapsed);
}

std::optional<Micros> LapComparisonAxis::analyzedElapsedAtDistance(double metres) const {
  return analyzed_->elapsedAtDistance(metres);
}

std::optional<Micros> LapComparisonAxis::referenceElapsedFor(Micros elapsed) const {
  const LapDeltaReferenceLap* lap = reprojectedReference_ ? reprojectedReference_.get() : reference_.get();
  if (!lap) {
    Micros t = std::max(elapsed, Micros{0});
    if (referenceDuration_) t = std::min(t, *referenceDuration_);
    return t;
  }
  const auto distance = analyzed_->distanceAtElapsed(elapsed);
  if (!distance) return std::nullopt;
  if (const auto r = lap->elapsedAtDistance(*distance)) return r;
  const auto total = lap->totalDistanceMetres();
  // A profile that stops short of its lap's end gives no time past its last point; the lap's full
  // duration stands in there.
  if (total && *distance >= *total) return lap->duration();
  return std::nullopt;
}

}  // namespace quorvane::lap_timing
