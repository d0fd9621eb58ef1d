#pragma once

// Wide antialiased strokes of long traces (pedal lines, the heart-rate line) on the raster engine. Qt fills a
// stroke's outline in one go, and an outline that crosses every row of its box many times overflows the
// rasteriser's small cell pool: it then walks the whole outline again for each of dozens of thin bands. Here
// the outline is made by Qt's own stroker, flattened as the raster engine flattens it, and filled in columns of
// whole device pixels, each column holding only the edges that reach it. The pixels are the raster engine's
// own but for a level of rounding where a column's edge cuts a line.

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <vector>

namespace quorvane::video_overlay {

// The closed polygons the raster engine fills for `outline` moved by `offset` (its curves flattened to the
// engine's tolerance of a quarter pixel).
std::vector<QPolygonF> flattenedOutline(const QPainterPath& outline, QPointF offset);

// The part of a closed polygon between two vertical lines, its winding kept for every point between them.
QPolygonF polygonBetween(const QPolygonF& polygon, double left, double right);

// Draws `path` with `pen` as `painter.drawPath` would. Columns are used only where they give the same pixels:
// the raster engine, antialiasing, a solid pen of some width, and a device transform that only moves.
void strokeTrace(QPainter& painter, const QPainterPath& path, const QPen& pen);

}  // namespace quorvane::video_overlay
