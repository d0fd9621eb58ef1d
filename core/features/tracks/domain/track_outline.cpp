/*
 * Turns the GPS rows of a time window into a smoothed outline in degrees. Usable fixes are
 * projected to metres, checked for extent, simplified, smoothed and converted back; a trace with
 * too few points or too little extent ends as the shared empty outline. TrackOutlineBuilder does
 * this work on each call, while KeptTrackOutlines first looks for a result under a fingerprint of
 * the same fixes and holds a bounded number of them behind a mutex. decimateRouteTrace is a
 * separate step that thins a finished outline.
 */
#include "core/features/tracks/domain/track_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/samples/domain/rows_fingerprint.h"

namespace quorvane {
namespace track_outline_builder {
namespace {

constexpr double kMetresPerDegree = 111320.0;
constexpr double kDuplicateMetres = 0.01;

// A point of the local plane in metres (east, north) from the equator and the prime meridian.
struct PlanePoint {
  double x = 0;
  double y = 0;
};

struct ProjectedTrace {
  std::vector<PlanePoint> points;
  // Stays 0 when nothing was projected, and points is then empty as well.
  double metresPerLongitudeDegree = 0;
};

// Both ends belong to the window.
bool inWindow(std::int64_t elapsedMs, std::int64_t startMs, std::int64_t endMs) {
  return elapsedMs >= startMs && elapsedMs <= endMs;
}

// The positioned rows of the window in row order, the reference latitude being the first of them: all an
// outline is made from.
struct Fix {
  double latitude;
  double longitude;
};

std::vector<Fix> fixesOf(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs) {
  std::vector<Fix> fixes;
  // Straight from a table's columns: a row object per read would cost more than the whole outline.
  const gps::GpsRowColumns columns(rows);
  const auto elapsed = columns.elapsedMs();
  const auto latitudes = columns.doubles(samples::GpsDoubleChannel::latitude);
  const auto longitudes = columns.doubles(samples::GpsDoubleChannel::longitude);
  for (std::size_t i = 0; i < elapsed.size(); ++i) {
    if (!inWindow(elapsed[i], startMs, endMs)) continue;
    const auto& latitude = latitudes[i];
    const auto& longitude = longitudes[i];
    if (!latitude || !longitude) continue;
    // A non-finite value would spread into the projection; in the first fix it would spoil the
    // scale of the whole trace.
    if (!std::isfinite(*latitude) || !std::isfinite(*longitude)) continue;
    fixes.push_back({*latitude, *longitude});
  }
  return fixes;
}

ProjectedTrace projectFixes(const std::vector<Fix>& fixes) {
  ProjectedTrace trace;
  if (fixes.empty()) return trace;
  // One longitude scale, taken at the first fix, serves the whole trace. At latitude 60 the cosine
  // is 0.5, so a degree of longitude counts as 55,660 m.
  const double kx = std::cos(fixes.front().latitude * std::numbers::pi / 180.0) * kMetresPerDegree;
  // A first latitude such as 100 has a negative cosine and gives no points.
  if (!(kx > 0)) return trace;
  trace.metresPerLongitudeDegree = kx;
  trace.points.reserve(fixes.size());
  for (const Fix& fix : fixes) {
    const PlanePoint point{fix.longitude * kx, fix.latitude * kMetresPerDegree};
    if (!trace.points.empty()) {
      // Measured from the last kept point and not from the previous fix, so slow movement still
      // adds up: with steps of 4 mm in one direction the third fix, 12 mm away, is kept.
      const PlanePoint& last = trace.points.back();
      if (std::hypot(point.x - last.x, point.y - last.y) <= kDuplicateMetres) continue;
    }
    trace.points.push_back(point);
  }
  return trace;
}

// Needs at least one point, which the count check in outlineOf comes first to ensure. Width and
// height must both reach the minimum, so a run due north has no outline however long it is.
bool hasUsableExtent(const std::vector<PlanePoint>& points) {
  double minX = points.front().x, maxX = minX, minY = points.front().y, maxY = minY;
  for (const PlanePoint& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return maxX - minX >= TrackOutlineBuilder::kMinimumExtentMetres &&
         maxY - minY >= TrackOutlineBuilder::kMinimumExtentMetres;
}

double perpendicularDistance(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  // The ends of a stretch can coincide when a lap closes on itself. The distance to that one point
  // is used then, so the far side of the lap is still found.
  if (lengthSquared == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::abs(dx * (a.y - p.y) - dy * (a.x - p.x)) / std::sqrt(lengthSquared);
}

// Iterative, with keep flags, so a long lap neither recurses deeply nor splices lists.
std::vector<PlanePoint> douglasPeucker(const std::vector<PlanePoint>& points, double tolerance) {
  if (points.size() < 3) return points;
  std::vector<char> keep(points.size(), 0);
  keep.front() = 1;
  keep.back() = 1;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, points.size() - 1}};
  // Each entry is a stretch whose two ends are already kept. If its farthest point exceeds the
  // tolerance, that point is kept and splits the stretch in two; otherwise all points between the
  // ends are dropped. The order of the stretches does not affect the result.
  while (!stack.empty()) {
    const auto [start, end] = stack.back();
    stack.pop_back();
    double bestDistance = 0;
    std::size_t best = start;
    for (std::size_t i = start + 1; i < end; ++i) {
      const double distance = perpendicularDistance(points[i], points[start], points[end]);
      if (distance > bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    if (bestDistance > tolerance) {
      keep[best] = 1;
      stack.emplace_back(start, best);
      stack.emplace_back(best, end);
    }
  }
  std::vector<PlanePoint> kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) kept.push_back(points[i]);
  }
  return kept;
}

std::vector<PlanePoint> chaikin(const std::vector<PlanePoint>& points, bool closed) {
  const std::size_t n = points.size();
  if (n < 3) return points;
  std::vector<PlanePoint> out;
  // Both forms yield 2n points: a closed shape cuts n edges, an open one cuts n - 1 and adds its
  // two ends.
  out.reserve(2 * n);
  // Replaces an edge by its points at one and three quarters: (0, 0) to (4, 0) gives (1, 0) and
  // (3, 0).
  const auto cut = [&out](const PlanePoint& p, const PlanePoint& q) {
    out.push_back({0.75 * p.x + 0.25 * q.x, 0.75 * p.y + 0.25 * q.y});
    out.push_back({0.25 * p.x + 0.75 * q.x, 0.25 * p.y + 0.75 * q.y});
  };
  if (closed) {
    for (std::size_t i = 0; i < n; ++i) cut(points[i], points[(i + 1) % n]);
  } else {
    // The ends are kept as they are, since cutting alone would shorten an open route with every
    // pass.
    out.push_back(points.front());
    for (std::size_t i = 0; i + 1 < n; ++i) cut(points[i], points[i + 1]);
    out.push_back(points.back());
  }
  return out;
}

TrackOutline outlineOf(const std::vector<Fix>& fixes, bool closed) {
  const ProjectedTrace trace = projectFixes(fixes);
  if (trace.points.size() < TrackOutlineBuilder::kMinimumProjectedPoints) return emptyTrackOutline();
  if (!hasUsableExtent(trace.points)) return emptyTrackOutline();
  std::vector<PlanePoint> shape = douglasPeucker(trace.points, TrackOutlineBuilder::kSimplificationToleranceMetres);
  // A closed shape needs three points to enclose an area. An open one may have two, and chaikin
  // returns those unchanged.
  if (shape.size() < (closed ? 3u : 2u)) return emptyTrackOutline();
  for (int pass = 0; pass < TrackOutlineBuilder::kSmoothingPasses; ++pass) shape = chaikin(shape, closed);
  auto outline = std::make_shared<std::vector<TrackOutlinePoint>>();
  outline->reserve(shape.size() + 1);
  for (const PlanePoint& p : shape) {
    // Undoes the projection, so it must use the same two scales as projectFixes.
    outline->push_back({p.y / kMetresPerDegree, p.x / trace.metresPerLongitudeDegree});
  }
  // chaikin does not repeat the first point, so the ring is closed here.
  if (closed) outline->push_back(outline->front());
  return outline;
}

TrackOutline buildTrace(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs, bool closed) {
  return outlineOf(fixesOf(rows, startMs, endMs), closed);
}

// The closed flag is included because the same fixes give different open and closed outlines. The
// window's times are not, so two windows holding the same fixes share one entry.
std::uint64_t fingerprintOf(const std::vector<Fix>& fixes, bool closed) {
  samples::RowsFingerprint f;
  f.add(closed);
  f.add(static_cast<std::uint64_t>(fixes.size()));
  for (const Fix& fix : fixes) {
    f.add(fix.latitude);
    f.add(fix.longitude);
  }
  return f.value();
}

}  // namespace
}  // namespace track_outline_builder

const TrackOutline& emptyTrackOutline() {
  static const TrackOutline empty = std::make_shared<const std::vector<TrackOutlinePoint>>();
  return empty;
}

TrackOutline TrackOutlineBuilder::build(const samples::GpsSampleList& rows, std::int64_t startMs,
                                        std::int64_t endMs) {
  return track_outline_builder::buildTrace(rows, startMs, endMs, true);
}

TrackOutline TrackOutlineBuilder::buildOpenRouteTrace(const samples::GpsSampleList& rows, std::int64_t endMs) {
  // The window begins at 0 ms, so rows with a negative elapsed time are left out.
  return track_outline_builder::buildTrace(rows, 0, endMs, false);
}

KeptTrackOutlines& KeptTrackOutlines::shared() {
  static KeptTrackOutlines kept;
  return kept;
}

TrackOutline KeptTrackOutlines::closed(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs) {
  return outlineOfWindow(rows, startMs, endMs, true);
}

TrackOutline KeptTrackOutlines::openRouteTrace(const samples::GpsSampleList& rows, std::int64_t endMs) {
  return outlineOfWindow(rows, 0, endMs, false);
}

TrackOutline KeptTrackOutlines::outlineOfWindow(const samples::GpsSampleList& rows, std::int64_t startMs,
                                                std::int64_t endMs, bool closed) {
  using namespace track_outline_builder;
  const auto fixes = fixesOf(rows, startMs, endMs);
  const std::uint64_t fingerprint = fingerprintOf(fixes, closed);
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, outline] : entries_) {
      if (key == fingerprint) return outline;
    }
  }
  // Built without the lock, so a long build does not hold up other lookups.
  auto outline = outlineOf(fixes, closed);
  std::lock_guard lock(mutex_);
  // Another thread may have stored the same outline in the meantime; removing it first keeps one
  // entry per fingerprint.
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == fingerprint; });
  // New entries go to the back and a hit does not move one, so the entry stored longest ago is
  // dropped first.
  entries_.emplace_back(fingerprint, outline);
  while (entries_.size() > kCapacity) entries_.pop_front();
  return outline;
}

void KeptTrackOutlines::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t KeptTrackOutlines::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

TrackOutline decimateRouteTrace(const TrackOutline& outline) {
  constexpr std::size_t kMaximum = 600;
  // An outline of up to 600 points is returned as the same object, and null becomes the empty
  // outline.
  if (!outline || outline->size() <= kMaximum) return outline ? outline : emptyTrackOutline();
  const std::size_t n = outline->size();
  auto thinned = std::make_shared<std::vector<TrackOutlinePoint>>();
  thinned->reserve(kMaximum + 1);
  // 1,500 points give a step of 2.5 and the indexes 0, 2, 5, 7 and so on up to 1,497. As the step
  // is above 1, the last point is never reached, so it is added afterwards, making 601 points and
  // keeping a closed ring closed.
  const double step = static_cast<double>(n) / static_cast<double>(kMaximum);
  for (std::size_t i = 0; i < kMaximum; ++i) {
    thinned->push_back((*outline)[static_cast<std::size_t>(std::floor(step * static_cast<double>(i)))]);
  }
  thinned->push_back(outline->back());
  return thinned;
}

}  // namespace quorvane
