#include "overlay/painters/overlay_traces.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvane::video_overlay {

namespace {

double distanceToSegmentSquared(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double lengthSquared = QPointF::dotProduct(d, d);
  QPointF foot = a;
  if (lengthSquared != 0) {
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / lengthSquared, 0.0, 1.0);
    foot = a + d * t;
  }
  const QPointF e = p - foot;
  return QPointF::dotProduct(e, e);
}

}  // namespace

PolylineDecimation::PolylineDecimation(const std::vector<QPointF>& points, double tolerance) : points_(points) {
  if (!(tolerance > 0) || !std::isfinite(tolerance)) {
    throw std::invalid_argument("The decimation tolerance must be a positive number.");
  }
  toleranceSquared_ = tolerance * tolerance;
  keep_.assign(points.size(), false);
  if (points.empty()) return;
  keep_.front() = true;
  keep_.back() = true;
  stack_.emplace_back(0, points.size() - 1);
}

void PolylineDecimation::advance() {
  while (!stack_.empty()) splitNext();
}

void PolylineDecimation::splitNext() {
  const auto [first, last] = stack_.back();
  stack_.pop_back();
  if (last - first <= 1) return;
  double farthest = -1;
  std::size_t index = first;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double distance = distanceToSegmentSquared(points_[i], points_[first], points_[last]);
    if (distance > farthest) {  // a later point must be strictly farther
      farthest = distance;
      index = i;
    }
  }
  if (farthest > toleranceSquared_) {
    keep_[index] = true;
    stack_.emplace_back(first, index);
    stack_.emplace_back(index, last);
  }
}

std::vector<QPointF> PolylineDecimation::kept() const {
  std::vector<QPointF> result;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (keep_[i]) result.push_back(points_[i]);
  }
  return result;
}

std::vector<QPointF> decimatePolyline(const std::vector<QPointF>& points, double tolerance) {
  // The export painter's rule: a tolerance that is not a positive number keeps every point.
  if (points.size() < 3 || !(tolerance > 0)) return points;
  PolylineDecimation decimation(points, tolerance);
  decimation.advance();
  return decimation.kept();
}

OverlayRoute::OverlayRoute(std::vector<SessionVideoRoutePoint> points) : points_(std::move(points)) {
  std::stable_sort(points_.begin(), points_.end(),
                   [](const auto& a, const auto& b) { return a.telemetryMs < b.telemetryMs; });
}

const std::vector<QPointF>& OverlayRoute::decimated() const {
  std::call_once(decimatedOnce_, [this] {
    std::vector<QPointF> line;
    line.reserve(points_.size());
    for (const auto& point : points_) line.emplace_back(point.x, point.y);
    decimated_ = decimatePolyline(line);
  });
  return decimated_;
}

const std::vector<std::optional<std::int64_t>>& OverlayHeartRateTrace::runningPeaks() const {
  std::call_once(peaksOnce_, [this] {
    peaks_.reserve(points_.size());
    std::optional<std::int64_t> peak;
    for (const auto& point : points_) {
      if (point.heartRateBpm) peak = std::max(peak.value_or(*point.heartRateBpm), *point.heartRateBpm);
      peaks_.push_back(peak);
    }
  });
  return peaks_;
}

}  // namespace quorvane::video_overlay
