#pragma once

// The route map: the circuit's outline (or, without one, the thinned driven route) fitted into the widget's
// rect, and a dot on the route at the frame's telemetry time.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"
#include "overlay/painters/overlay_traces.h"

namespace quorvane::video_overlay {

// A uniform scale and an origin that centre normalised points in a rect; points outside the fitted bounds
// are pinned to their edge.
struct OverlayMapFit {
  double scale = 1;
  QPointF origin;
  double minX = 0, maxX = 1, minY = 0, maxY = 1;

  QPointF map(double x, double y) const;
  bool operator==(const OverlayMapFit&) const = default;
};

// The fit of the outline (two points or more), else of the route, into `rect` with a margin of 0.06 of its
// shorter side.
OverlayMapFit computeOverlayMapFit(const OverlayOutline& outline, const std::vector<SessionVideoRoutePoint>& route,
                                   const QRectF& rect);

// Straight lines through the points, each mapped through the fit; an open path.
QPainterPath fittedPolylinePath(const std::vector<QPointF>& points, const OverlayMapFit& fit);
// A uniform Catmull-Rom spline through canvas points; a closed one drops a last point that repeats the first.
QPainterPath smoothTrackPath(const std::vector<QPointF>& points, bool closed);

// The map's line: the outline (`isOutline`) or the driven route, a light line over a black edge, widths from
// the canvas's scale basis. A host that fits its paths itself draws them with these, as the painter does.
void strokeRouteMapLine(const OverlayPaintContext& context, const QPainterPath& path, bool isOutline);
// The car's dot at a point of the canvas.
void drawRouteMapMarker(const OverlayPaintContext& context, QPointF at);

class RouteMapOverlayPainter {
 public:
  RouteMapOverlayPainter(std::shared_ptr<const OverlayRoute> route, std::shared_ptr<const OverlayOutline> outline);

  // Panel (only for a background other than the default) and the static line.
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  // The car's dot at the frame's telemetry time.
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;

  // The route point at or last before t; the first for a t before the route; none for an empty route.
  std::optional<SessionVideoRoutePoint> currentRoutePoint(std::int64_t t) const;
  // Where the dot goes in `rect` at t; none past the route's end.
  std::optional<QPointF> markerPosition(const QRectF& rect, std::int64_t t) const;

 private:
  void ensurePaths(const QRectF& rect) const;

  std::shared_ptr<const OverlayRoute> route_;
  std::shared_ptr<const OverlayOutline> outline_;
  // Built by the chrome pass for the last rect it saw; a painter is used on one thread at a time.
  mutable std::optional<QRectF> cachedRect_;
  mutable OverlayMapFit fit_;
  mutable QPainterPath routePath_;
  mutable QPainterPath outlinePath_;
};

}  // namespace quorvane::video_overlay
