/*
 * Draws the icons from lines and simple shapes given as fractions of a box, so one set of numbers
 * serves any size. desktopIcon passes a painting callback to desktopPaintedIcon, which runs it
 * once per pixel ratio on a transparent pixmap; the callback mirrors the painter if asked and
 * calls paintDesktopIcon. paintDesktopIcon can also be called directly on another painter, whose
 * state it saves and restores.
 */
#include "desktop/theme/desktop_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

namespace quorvane::desktop {
namespace {

// x and y are fractions of the box, with 0, 0 at its top left: for a box of 20 by 20 placed at 2,
// 2, the fractions 0.5, 0.05 give the point 12, 3.
QPointF at(const QRectF& b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }
QRectF part(const QRectF& b, double x, double y, double w, double h) {
  return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

}  // namespace

void paintDesktopIcon(QPainter& p, const QRectF& box, DesktopIconName name, bool filled, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The line width grows with the box but does not fall below 1.2, so small icons stay legible: a
  // box 24 wide gives 2, one 12 wide would give 1 and gets 1.2.
  const double stroke = std::max(1.2, box.width() / 12.0);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  const QBrush fill = filled ? QBrush(color) : QBrush(Qt::NoBrush);
  // Half the pen's width falls outside the path, so the box is shrunk by a whole stroke on each
  // side to keep the lines within it: a box 24 wide leaves 20.
  const QRectF b = box.adjusted(stroke, stroke, -stroke, -stroke);
  switch (name) {
    case DesktopIconName::timer: {
      p.setBrush(fill);
      p.drawEllipse(part(b, 0.1, 0.2, 0.8, 0.8));
      p.setBrush(Qt::NoBrush);
      p.drawLine(at(b, 0.38, 0.05), at(b, 0.62, 0.05));
      // On a filled face the hand would vanish in the icon's own colour, so it takes a fixed dark
      // one; the filled gear, cloud, update and error icons do the same for their inner marks.
      p.setPen(QPen(filled ? QColor(0x14, 0x1A, 0x20) : color, stroke, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(at(b, 0.5, 0.6), at(b, 0.5, 0.38));
      break;
    }
    case DesktopIconName::dashboardCustomize: {
      p.setBrush(fill);
      p.drawRect(part(b, 0.05, 0.05, 0.38, 0.38));
      p.drawRect(part(b, 0.57, 0.05, 0.38, 0.38));
      p.drawRect(part(b, 0.05, 0.57, 0.38, 0.38));
      p.setBrush(Qt::NoBrush);
      // The plus is centred on 0.76, the middle of the quarter left free by the three tiles (0.57
      // + 0.38 / 2).
      p.drawLine(at(b, 0.76, 0.57), at(b, 0.76, 0.95));
      p.drawLine(at(b, 0.57, 0.76), at(b, 0.95, 0.76));
      break;
    }
    case DesktopIconName::leaderboard: {
      p.setBrush(fill);
      // The bars differ in top and height but each ends at 0.95, for example 0.45 + 0.5, so they
      // stand on one base line.
      p.drawRect(part(b, 0.05, 0.45, 0.3, 0.5));
      p.drawRect(part(b, 0.35, 0.1, 0.3, 0.85));
      p.drawRect(part(b, 0.65, 0.6, 0.3, 0.35));
      break;
    }
    case DesktopIconName::pendingActions: {
      p.setBrush(fill);
      p.drawRoundedRect(part(b, 0.1, 0.1, 0.65, 0.85), 2, 2);
      p.setBrush(QBrush(color));
      p.drawEllipse(part(b, 0.55, 0.55, 0.4, 0.4));
      break;
    }
    case DesktopIconName::settings: {
      QPainterPath gear;
      const QPointF c = b.center();
      const double r1 = b.width() * 0.48, r2 = b.width() * 0.34;
      // Sixteen points, 22.5 degrees apart, alternate between the outer and the inner radius,
      // which makes eight teeth. The first one has to open the path with moveTo, or the outline
      // would start at the origin.
      for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8.0;
        const double r = (i % 2 == 0) ? r1 : r2;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) gear.moveTo(pt); else gear.lineTo(pt);
      }
      gear.closeSubpath();
      p.setBrush(fill);
      p.drawPath(gear);
      p.setBrush(filled ? QBrush(QColor(0x14, 0x1A, 0x20)) : QBrush(Qt::NoBrush));
      p.drawEllipse(c, b.width() * 0.14, b.width() * 0.14);
      break;
    }
    case DesktopIconName::menu:
    case DesktopIconName::menuOpen: {
      p.drawLine(at(b, 0.05, 0.2), at(b, 0.95, 0.2));
      p.drawLine(at(b, 0.05, 0.5), at(b, name == DesktopIconName::menuOpen ? 0.65 : 0.95, 0.5));
      p.drawLine(at(b, 0.05, 0.8), at(b, 0.95, 0.8));
      if (name == DesktopIconName::menuOpen) {
        p.drawLine(at(b, 0.8, 0.38), at(b, 0.95, 0.5));
        p.drawLine(at(b, 0.95, 0.5), at(b, 0.8, 0.62));
      }
      break;
    }
    case DesktopIconName::arrowBack: {
      p.drawLine(at(b, 0.1, 0.5), at(b, 0.9, 0.5));
      p.drawLine(at(b, 0.1, 0.5), at(b, 0.45, 0.15));
      p.drawLine(at(b, 0.1, 0.5), at(b, 0.45, 0.85));
      break;
    }
    case DesktopIconName::sidePanel: {
      p.drawRoundedRect(part(b, 0.05, 0.1, 0.9, 0.8), 2, 2);
      // The marked panel is on the leading side; callers mirror for the trailing side.
      p.setBrush(fill);
      p.drawRect(part(b, 0.05, 0.1, 0.32, 0.8));
      break;
    }
    case DesktopIconName::bugReport: {
      p.setBrush(fill);
      p.drawEllipse(part(b, 0.25, 0.25, 0.5, 0.7));
      p.drawLine(at(b, 0.05, 0.45), at(b, 0.25, 0.5));
      p.drawLine(at(b, 0.95, 0.45), at(b, 0.75, 0.5));
      p.drawLine(at(b, 0.05, 0.8), at(b, 0.27, 0.72));
      p.drawLine(at(b, 0.95, 0.8), at(b, 0.73, 0.72));
      p.drawLine(at(b, 0.35, 0.05), at(b, 0.42, 0.25));
      p.drawLine(at(b, 0.65, 0.05), at(b, 0.58, 0.25));
      break;
    }
    case DesktopIconName::cloudDone: {
      // A cloud of three lobes over a flat base, with a tick inside.
      QPainterPath cloud;
      cloud.moveTo(at(b, 0.22, 0.8));
      // arcTo draws a straight line from the current point to the arc's start, so the lobes join
      // by themselves. Negative sweeps run clockwise: the left lobe goes from its bottom (270) to
      // its top, the last from its top to its bottom at 0.8, and closing the path draws the flat
      // base.
      cloud.arcTo(part(b, 0.02, 0.42, 0.38, 0.38), 270, -180);
      cloud.arcTo(part(b, 0.22, 0.18, 0.5, 0.5), 160, -150);
      cloud.arcTo(part(b, 0.6, 0.4, 0.38, 0.4), 90, -180);
      cloud.closeSubpath();
      p.setBrush(fill);
      p.drawPath(cloud);
      p.setBrush(Qt::NoBrush);
      if (filled) p.setPen(QPen(QColor(0x14, 0x1A, 0x20), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(at(b, 0.36, 0.58), at(b, 0.46, 0.68));
      p.drawLine(at(b, 0.46, 0.68), at(b, 0.66, 0.46));
      break;
    }
    case DesktopIconName::systemUpdate:
    case DesktopIconName::download: {
      if (name == DesktopIconName::systemUpdate) {
        p.setBrush(fill);
        p.drawRoundedRect(part(b, 0.2, 0.02, 0.6, 0.96), 2, 2);
        p.setPen(QPen(filled ? QColor(0x14, 0x1A, 0x20) : color, stroke, Qt::SolidLine, Qt::RoundCap));
      }
      p.drawLine(at(b, 0.5, 0.2), at(b, 0.5, 0.7));
      p.drawLine(at(b, 0.32, 0.52), at(b, 0.5, 0.7));
      p.drawLine(at(b, 0.68, 0.52), at(b, 0.5, 0.7));
      if (name == DesktopIconName::download) p.drawLine(at(b, 0.15, 0.92), at(b, 0.85, 0.92));
      break;
    }
    case DesktopIconName::logout: {
      p.drawLine(at(b, 0.55, 0.1), at(b, 0.1, 0.1));
      p.drawLine(at(b, 0.1, 0.1), at(b, 0.1, 0.9));
      p.drawLine(at(b, 0.1, 0.9), at(b, 0.55, 0.9));
      p.drawLine(at(b, 0.35, 0.5), at(b, 0.95, 0.5));
      p.drawLine(at(b, 0.75, 0.3), at(b, 0.95, 0.5));
      p.drawLine(at(b, 0.75, 0.7), at(b, 0.95, 0.5));
      break;
    }
    case DesktopIconName::movie: {
      p.setBrush(fill);
      p.drawRoundedRect(part(b, 0.05, 0.15, 0.9, 0.7), 2, 2);
      p.drawLine(at(b, 0.3, 0.15), at(b, 0.3, 0.85));
      p.drawLine(at(b, 0.7, 0.15), at(b, 0.7, 0.85));
      break;
    }
    case DesktopIconName::sync: {
      // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arcs cover
      // 30 to 180 and 210 to 360, and the short lines below begin where each arc begins: 30
      // degrees on this circle is about 0.85, 0.3.
      p.drawArc(part(b, 0.1, 0.1, 0.8, 0.8), 30 * 16, 150 * 16);
      p.drawArc(part(b, 0.1, 0.1, 0.8, 0.8), 210 * 16, 150 * 16);
      p.drawLine(at(b, 0.85, 0.3), at(b, 0.88, 0.08));
      p.drawLine(at(b, 0.15, 0.7), at(b, 0.12, 0.92));
      break;
    }
    case DesktopIconName::error: {
      p.setBrush(fill);
      p.drawEllipse(part(b, 0.05, 0.05, 0.9, 0.9));
      p.setPen(QPen(filled ? QColor(0x14, 0x1A, 0x20) : color, stroke, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(at(b, 0.5, 0.28), at(b, 0.5, 0.56));
      // The round cap turns this point into a dot as wide as the stroke.
      p.drawPoint(at(b, 0.5, 0.74));
      break;
    }
    case DesktopIconName::chevronRight:
      p.drawPolyline(QPolygonF({at(b, 0.38, 0.2), at(b, 0.68, 0.5), at(b, 0.38, 0.8)}));
      break;
    case DesktopIconName::expandMore:
      p.drawPolyline(QPolygonF({at(b, 0.2, 0.38), at(b, 0.5, 0.68), at(b, 0.8, 0.38)}));
      break;
    case DesktopIconName::arrowUpward:
      p.drawLine(at(b, 0.5, 0.88), at(b, 0.5, 0.12));
      p.drawPolyline(QPolygonF({at(b, 0.2, 0.42), at(b, 0.5, 0.12), at(b, 0.8, 0.42)}));
      break;
    case DesktopIconName::arrowDownward:
      p.drawLine(at(b, 0.5, 0.12), at(b, 0.5, 0.88));
      p.drawPolyline(QPolygonF({at(b, 0.2, 0.58), at(b, 0.5, 0.88), at(b, 0.8, 0.58)}));
      break;
    case DesktopIconName::deleteBin:
      // A lidded bin: the lid with its handle, the body tapering a little towards the bottom.
      p.drawLine(at(b, 0.15, 0.22), at(b, 0.85, 0.22));
      p.drawPolyline(QPolygonF({at(b, 0.38, 0.22), at(b, 0.4, 0.1), at(b, 0.6, 0.1), at(b, 0.62, 0.22)}));
      p.setBrush(fill);
      p.drawPolygon(QPolygonF({at(b, 0.24, 0.3), at(b, 0.76, 0.3), at(b, 0.7, 0.9), at(b, 0.3, 0.9)}));
      break;
    case DesktopIconName::share: {
      // Three nodes: one on the left joined to one above and one below on the right.
      const double r = b.width() * 0.12;
      p.drawLine(at(b, 0.28, 0.5), at(b, 0.72, 0.22));
      p.drawLine(at(b, 0.28, 0.5), at(b, 0.72, 0.78));
      p.setBrush(QBrush(color));
      for (const auto& node : {at(b, 0.26, 0.5), at(b, 0.74, 0.2), at(b, 0.74, 0.8)}) p.drawEllipse(node, r, r);
      break;
    }
  }
  p.restore();
}

QIcon desktopPaintedIcon(int size, const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (const double ratio : {1.0, 2.0}) {
    // At ratio 2 a size of 24 gives 48 by 48 device pixels; the ratio set next lets the painter go
    // on in 24 logical units.
    QPixmap pm(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
    pm.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QIcon desktopIcon(DesktopIconName name, bool filled, const QColor& color, int size, bool mirrored) {
  return desktopPaintedIcon(size, [&](QPainter& p) {
    if (mirrored) {
      // Together these two steps send x to size - x, so the drawing flips inside its own box; the
      // scale alone would move it off the left edge.
      p.translate(size, 0);
      p.scale(-1, 1);
    }
    paintDesktopIcon(p, QRectF(0, 0, size, size), name, filled, color);
  });
}

}  // namespace quorvane::desktop
