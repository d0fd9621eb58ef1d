#include "overlay/painters/trace_stroke.h"

#include <QPaintEngine>
#include <QPainterPathStroker>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quorvane::video_overlay {

namespace {

// The width of a column in device pixels: narrow enough that a column's cells fit the rasteriser's pool in a
// few bands, wide enough that the columns' own set-up stays small.
constexpr int kColumnPixels = 64;
// Below this many columns' width one fill is as cheap.
constexpr double kLeastColumnedWidth = 2.5 * kColumnPixels;
// The raster engine's flattening tolerance for a transform that does not scale.
constexpr double kCurveThreshold = 0.25;

struct Cubic {
  QPointF p1, p2, p3, p4;

  std::pair<Cubic, Cubic> split() const {
    const QPointF mid23 = (p2 + p3) * 0.5;
    Cubic first;
    Cubic second;
    first.p1 = p1;
    second.p4 = p4;
    first.p2 = (p1 + p2) * 0.5;
    second.p3 = (p3 + p4) * 0.5;
    first.p3 = (first.p2 + mid23) * 0.5;
    second.p2 = (mid23 + second.p3) * 0.5;
    first.p4 = second.p1 = (first.p3 + second.p2) * 0.5;
    return {first, second};
  }
};

// Halves a cubic until each piece is flat within the tolerance (or nine halvings deep), appending the pieces'
// end points: the same points, in the same order, as the raster engine's outline flattening.
void appendFlattened(const Cubic& cubic, QPolygonF& out) {
  std::array<Cubic, 10> stack;
  std::array<int, 10> levels{};
  stack[0] = cubic;
  levels[0] = 9;
  int top = 0;
  while (top >= 0) {
    Cubic& b = stack[static_cast<std::size_t>(top)];
    const double dy = b.p4.y() - b.p1.y();
    const double dx = b.p4.x() - b.p1.x();
    double length = std::abs(dx) + std::abs(dy);
    double deviation = 0;
    if (length > 1.) {
      deviation = std::abs(dx * (b.p1.y() - b.p2.y()) - dy * (b.p1.x() - b.p2.x())) +
                  std::abs(dx * (b.p1.y() - b.p3.y()) - dy * (b.p1.x() - b.p3.x()));
    } else {
      deviation = std::abs(b.p1.x() - b.p2.x()) + std::abs(b.p1.y() - b.p2.y()) + std::abs(b.p1.x() - b.p3.x()) +
                  std::abs(b.p1.y() - b.p3.y());
      length = 1.;
    }
    if (deviation < kCurveThreshold * length || levels[static_cast<std::size_t>(top)] == 0) {
      out.append(b.p4);
      --top;
    } else {
      // The second half goes lower in the stack, so the first is flattened first.
      auto [first, second] = b.split();
      stack[static_cast<std::size_t>(top)] = second;
      stack[static_cast<std::size_t>(top) + 1] = first;
      levels[static_cast<std::size_t>(top) + 1] = --levels[static_cast<std::size_t>(top)];
      ++top;
    }
  }
}

// One side of a vertical line: what is left of `edge` (or right of it) with the edges cut where they cross.
QPolygonF cutAt(const QPolygonF& polygon, double edge, bool keepRight) {
  QPolygonF out;
  const qsizetype n = polygon.size();
  if (n == 0) return out;
  out.reserve(n + 4);
  const auto inside = [&](const QPointF& p) { return keepRight ? p.x() >= edge : p.x() <= edge; };
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF& a = polygon[i];
    const QPointF& b = polygon[(i + 1) % n];
    const bool aInside = inside(a);
    if (aInside) out.append(a);
    if (aInside != inside(b)) {
      const double t = (edge - a.x()) / (b.x() - a.x());
      out.append(QPointF(edge, a.y() + t * (b.y() - a.y())));
    }
  }
  return out;
}

bool columnsDrawAlike(const QPainter& painter, const QPen& pen) {
  const QPaintEngine* engine = painter.paintEngine();
  return engine != nullptr && engine->type() == QPaintEngine::Raster &&
         painter.testRenderHint(QPainter::Antialiasing) && pen.style() == Qt::SolidLine && !pen.isCosmetic() &&
         pen.widthF() > 0 && pen.brush().style() == Qt::SolidPattern &&
         painter.deviceTransform().type() <= QTransform::TxTranslate &&
         painter.worldTransform().type() <= QTransform::TxTranslate;
}

}  // namespace

std::vector<QPolygonF> flattenedOutline(const QPainterPath& outline, QPointF offset) {
  std::vector<QPolygonF> polygons;
  const int count = outline.elementCount();
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element e = outline.elementAt(i);
    const QPointF at = QPointF(e.x, e.y) + offset;
    if (e.type == QPainterPath::MoveToElement || polygons.empty()) {
      polygons.emplace_back();
      polygons.back().append(at);
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
      const QPainterPath::Element c2 = outline.elementAt(i + 1);
      const QPainterPath::Element end = outline.elementAt(i + 2);
      appendFlattened({polygons.back().constLast(), at, QPointF(c2.x, c2.y) + offset, QPointF(end.x, end.y) + offset},
                      polygons.back());
      i += 2;
    } else {
      polygons.back().append(at);
    }
  }
  return polygons;
}

QPolygonF polygonBetween(const QPolygonF& polygon, double left, double right) {
  return cutAt(cutAt(polygon, left, true), right, false);
}

void strokeTrace(QPainter& painter, const QPainterPath& path, const QPen& pen) {
  if (path.isEmpty()) return;
  const auto drawWhole = [&] {
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
  };
  const QTransform device = painter.deviceTransform();
  const QTransform world = painter.worldTransform();
  // What stays once the world transform is reset: the painter's redirection (a widget's place on its window),
  // whole pixels, so columns cut in painter coordinates fall on whole device pixels too.
  const QPointF redirection(device.dx() - world.dx(), device.dy() - world.dy());
  if (!columnsDrawAlike(painter, pen) || redirection != redirection.toPoint() ||
      !(device.map(path.controlPointRect()).boundingRect().width() + pen.widthF() >= kLeastColumnedWidth)) {
    drawWhole();
    return;
  }
  QPainterPathStroker stroker(pen);
  stroker.setCurveThreshold(kCurveThreshold);
  const std::vector<QPolygonF> polygons = flattenedOutline(stroker.createStroke(path), QPointF(world.dx(), world.dy()));
  std::vector<QRectF> boxes;
  boxes.reserve(polygons.size());
  QRectF bounds;
  for (const QPolygonF& polygon : polygons) {
    boxes.push_back(polygon.boundingRect());
    bounds |= boxes.back();
  }
  painter.save();
  painter.resetTransform();
  const auto fill = [&](const std::vector<QPolygonF>& parts) {
    QPainterPath column;
    column.setFillRule(Qt::WindingFill);
    for (const QPolygonF& part : parts) {
      if (part.size() < 3) continue;
      column.addPolygon(part);
      column.closeSubpath();
    }
    if (!column.isEmpty()) painter.fillPath(column, pen.brush());
  };
  // Only columns over the device: nothing shows beyond it, and a trace far out of it makes no long loop.
  const QPaintDevice* target = painter.device();
  const double first = std::max(std::floor(bounds.left()), -redirection.x());
  const double last = std::min(bounds.right(), target != nullptr ? target->width() - redirection.x() : bounds.right());
  std::vector<QPolygonF> parts;
  for (double left = first; left < last; left += kColumnPixels) {
    parts.clear();
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      if (boxes[k].right() < left || boxes[k].left() > left + kColumnPixels) continue;
      parts.push_back(polygonBetween(polygons[k], left, left + kColumnPixels));
    }
    fill(parts);
  }
  painter.restore();
}

}  // namespace quorvane::video_overlay
