#include "overlay/painters/route_map_overlay_painter.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

#include "overlay/painters/time_ordered_search.h"

namespace quorvane::video_overlay {

namespace {

constexpr QRgb kRouteLine = 0xFFE8EDF2;
constexpr QRgb kRouteEdge = 0xFF000000;
constexpr QRgb kRouteScrim = 0xCC000000;
constexpr QRgb kRouteMarker = 0xFF2DD4BF;

void addCatmullRomSegment(QPainterPath& path, QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
  path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
}

bool isSamePoint(QPointF a, QPointF b) {
  const QPointF d = a - b;
  return QPointF::dotProduct(d, d) <= 1e-4;
}

void strokeTwice(QPainter& painter, const QPainterPath& path, double under, double over) {
  for (const auto& [colour, width] : {std::pair{kRouteEdge, under}, std::pair{kRouteLine, over}}) {
    QPen pen(QColor::fromRgba(colour), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, pen);
  }
}

}  // namespace

void strokeRouteMapLine(const OverlayPaintContext& context, const QPainterPath& path, bool isOutline) {
  const double b = context.scaleBasis();
  QPainter& painter = context.painter();
  painter.save();
  if (isOutline) {
    strokeTwice(painter, path, 0.011 * b, 0.006 * b);
  } else {
    strokeTwice(painter, path, 0.008 * b, 0.003 * b);
  }
  painter.restore();
}

void drawRouteMapMarker(const OverlayPaintContext& context, QPointF at) {
  const double b = context.scaleBasis();
  QPainter& painter = context.painter();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kRouteScrim));
  painter.drawEllipse(at, 0.0088 * b, 0.0088 * b);
  painter.setBrush(QColor::fromRgba(kRouteMarker));
  painter.drawEllipse(at, 0.007 * b, 0.007 * b);
  painter.restore();
}

QPointF OverlayMapFit::map(double x, double y) const {
  return {origin.x() + std::clamp(x, minX, maxX) * scale, origin.y() + std::clamp(y, minY, maxY) * scale};
}

OverlayMapFit computeOverlayMapFit(const OverlayOutline& outline, const std::vector<SessionVideoRoutePoint>& route,
                                   const QRectF& rect) {
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -minX;
  double minY = minX;
  double maxY = -minX;
  const auto widen = [&](double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  if (outline.size() >= 2) {
    for (const auto& p : outline) widen(p.x, p.y);
  } else {
    for (const auto& p : route) widen(p.x, p.y);
  }
  if (!(maxX >= minX)) return OverlayMapFit{1, rect.topLeft(), 0, 1, 0, 1};
  const double spanX = std::max(maxX - minX, 1e-9);
  const double spanY = std::max(maxY - minY, 1e-9);
  const double m = std::min(rect.width(), rect.height());
  const double usableW = std::max(rect.width() - 0.12 * m, 1.0);
  const double usableH = std::max(rect.height() - 0.12 * m, 1.0);
  const double scale = std::min(usableW / spanX, usableH / spanY);
  const QPointF origin(rect.left() + (rect.width() - spanX * scale) / 2 - minX * scale,
                       rect.top() + (rect.height() - spanY * scale) / 2 - minY * scale);
  return OverlayMapFit{scale, origin, minX, maxX, minY, maxY};
}

QPainterPath fittedPolylinePath(const std::vector<QPointF>& points, const OverlayMapFit& fit) {
  QPainterPath path;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF p = fit.map(points[i].x(), points[i].y());
    if (i == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  return path;
}

QPainterPath smoothTrackPath(const std::vector<QPointF>& given, bool closed) {
  QPainterPath path;
  if (given.empty()) return path;
  std::vector<QPointF> ring = given;
  if (closed && ring.size() >= 2 && isSamePoint(ring.front(), ring.back())) ring.pop_back();
  if (closed && ring.size() >= 3) {
    const std::size_t n = ring.size();
    path.moveTo(ring[0]);
    for (std::size_t a = 0; a < n; ++a) {
      addCatmullRomSegment(path, ring[(a + n - 1) % n], ring[a], ring[(a + 1) % n], ring[(a + 2) % n]);
    }
    path.closeSubpath();
    return path;
  }
  const std::size_t n = given.size();
  path.moveTo(given[0]);
  if (n >= 3) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      addCatmullRomSegment(path, given[i == 0 ? 0 : i - 1], given[i], given[i + 1], given[std::min(i + 2, n - 1)]);
    }
  } else {
    for (std::size_t i = 1; i < n; ++i) path.lineTo(given[i]);
  }
  if (closed) path.closeSubpath();
  return path;
}

RouteMapOverlayPainter::RouteMapOverlayPainter(std::shared_ptr<const OverlayRoute> route,
                                               std::shared_ptr<const OverlayOutline> outline)
    : route_(route ? std::move(route) : OverlayRoute::of({})),
      outline_(outline ? std::move(outline) : std::make_shared<const OverlayOutline>()) {}

void RouteMapOverlayPainter::ensurePaths(const QRectF& rect) const {
  if (cachedRect_ && *cachedRect_ == rect) return;
  cachedRect_ = rect;
  fit_ = computeOverlayMapFit(*outline_, route_->points(), rect);
  if (outline_->size() >= 2) {
    std::vector<QPointF> points;
    points.reserve(outline_->size());
    for (const auto& p : *outline_) points.push_back(fit_.map(p.x, p.y));
    outlinePath_ = smoothTrackPath(points, outline_->size() >= 3);
    routePath_ = QPainterPath();
  } else {
    outlinePath_ = QPainterPath();
    routePath_ = fittedPolylinePath(route_->decimated(), fit_);
  }
}

void RouteMapOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                        const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  if (!widget.background.isDefault()) {
    context.fillBackground(rect, widget.background, 0.08 * std::min(rect.width(), rect.height()));
  }
  ensurePaths(rect);
  if (outline_->size() >= 2) {
    strokeRouteMapLine(context, outlinePath_, true);
  } else if (route_->points().size() >= 2) {
    strokeRouteMapLine(context, routePath_, false);
  }
}

std::optional<SessionVideoRoutePoint> RouteMapOverlayPainter::currentRoutePoint(std::int64_t t) const {
  const auto& points = route_->points();
  if (points.empty()) return std::nullopt;
  const std::size_t after = firstIndexAfter(points, t, [](const SessionVideoRoutePoint& p) { return p.telemetryMs; });
  return points[after == 0 ? 0 : after - 1];
}

std::optional<QPointF> RouteMapOverlayPainter::markerPosition(const QRectF& rect, std::int64_t t) const {
  if (route_->points().size() < 2) return std::nullopt;
  // Past the last recorded position the car is nowhere known: the dot goes, as the readings turn to "--".
  if (isPastRouteEnd(route_->points(), t)) return std::nullopt;
  const auto point = currentRoutePoint(t);
  if (!point) return std::nullopt;
  // The chrome pass's fit for its rect; a rect it has not seen gets a fit of its own, not kept.
  if (cachedRect_ && *cachedRect_ == rect) return fit_.map(point->x, point->y);
  return computeOverlayMapFit(*outline_, route_->points(), rect).map(point->x, point->y);
}

void RouteMapOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                        const video_overlay::SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  if (const auto at = markerPosition(rect, frame.telemetryMs)) drawRouteMapMarker(context, *at);
}

}  // namespace quorvane::video_overlay
