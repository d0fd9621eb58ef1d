/*
 * Draws the community icons as line art with QPainter, in one colour and at whatever size is asked
 * for. Shapes are given as fractions of an inset square, which at() and part() turn into painter
 * coordinates, so one set of numbers serves all sizes. communityIcon() passes the drawing routine
 * to the shared icon helper.
 */
#include "desktop/features/community/community_icons.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "desktop/theme/desktop_icons.h"

namespace quorvane::desktop {
namespace {

// With a box at (2, 2) measuring 20 x 20, the fractions (0.5, 0.25) give the point (12, 7).
QPointF at(const QRectF& b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }
QRectF part(const QRectF& b, double x, double y, double w, double h) {
  return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

void paintCommunityIcon(QPainter& p, const QRectF& box, CommunityIcon name, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The line grows with the icon but never gets thinner than 1.2: a 24 wide box gives 2, a 12 wide
  // box would give 1 and gets 1.2.
  const double stroke = std::max(1.2, box.width() / 12.0);
  p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // A line is centred on its path, so half of it falls outside the shape. The inset of a full
  // stroke keeps shapes that touch the edge from being cut off.
  const QRectF b = box.adjusted(stroke, stroke, -stroke, -stroke);
  switch (name) {
    case CommunityIcon::feed:
      // A page of lines under a picture block.
      p.drawRoundedRect(part(b, 0.1, 0.08, 0.8, 0.84), 2, 2);
      for (const double y : {0.58, 0.74}) p.drawLine(at(b, 0.25, y), at(b, 0.75, y));
      p.drawRect(part(b, 0.25, 0.2, 0.5, 0.22));
      break;
    case CommunityIcon::group:
      // Two heads and shoulders, one behind the other.
      p.drawEllipse(part(b, 0.52, 0.12, 0.26, 0.26));
      // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so this is
      // the upper half of the ellipse. Its rectangle reaches down to 1.1, past the box, but the
      // visible half ends at 0.8.
      p.drawArc(part(b, 0.42, 0.5, 0.5, 0.6), 0, 180 * 16);
      p.drawEllipse(part(b, 0.16, 0.2, 0.3, 0.3));
      p.drawArc(part(b, 0.03, 0.6, 0.56, 0.6), 0, 180 * 16);
      break;
    case CommunityIcon::accountCircle:
      p.drawEllipse(part(b, 0.05, 0.05, 0.9, 0.9));
      p.drawEllipse(part(b, 0.36, 0.2, 0.28, 0.28));
      // The arc runs from 20 to 160 degrees; a full half turn would bring its ends into the stroke
      // of the surrounding circle.
      p.drawArc(part(b, 0.22, 0.58, 0.56, 0.5), 20 * 16, 140 * 16);
      break;
    case CommunityIcon::folderShared:
      p.drawPolygon(QPolygonF({at(b, 0.05, 0.2), at(b, 0.4, 0.2), at(b, 0.5, 0.32), at(b, 0.95, 0.32),
                               at(b, 0.95, 0.88), at(b, 0.05, 0.88)}));
      p.drawEllipse(part(b, 0.55, 0.42, 0.16, 0.16));
      p.drawArc(part(b, 0.47, 0.62, 0.32, 0.3), 0, 180 * 16);
      break;
    case CommunityIcon::qrCode: {
      // Three finder squares and a few modules.
      for (const auto& corner : {part(b, 0.05, 0.05, 0.34, 0.34), part(b, 0.61, 0.05, 0.34, 0.34),
                                 part(b, 0.05, 0.61, 0.34, 0.34)}) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(corner);
        p.setBrush(QBrush(color));
        // The filled centre is a quarter of the corner's side, so it starts an eighth of the side
        // left of and above the middle.
        p.drawRect(QRectF(corner.center() - QPointF(corner.width() / 8, corner.height() / 8),
                          QSizeF(corner.width() / 4, corner.height() / 4)));
      }
      for (const auto& module : {part(b, 0.62, 0.62, 0.12, 0.12), part(b, 0.83, 0.83, 0.12, 0.12),
                                 part(b, 0.83, 0.62, 0.12, 0.12), part(b, 0.62, 0.83, 0.12, 0.12)}) {
        // The modules come out filled because the loop above leaves the solid brush set.
        p.drawRect(module);
      }
      break;
    }
    case CommunityIcon::personAdd:
    case CommunityIcon::personRemove:
      p.drawEllipse(part(b, 0.22, 0.1, 0.3, 0.3));
      p.drawArc(part(b, 0.05, 0.52, 0.64, 0.64), 0, 180 * 16);
      p.drawLine(at(b, 0.68, 0.42), at(b, 0.96, 0.42));
      // The two icons differ by this upright stroke alone, which turns the minus into a plus.
      if (name == CommunityIcon::personAdd) p.drawLine(at(b, 0.82, 0.28), at(b, 0.82, 0.56));
      break;
    case CommunityIcon::checkCircle:
      p.drawEllipse(part(b, 0.05, 0.05, 0.9, 0.9));
      p.drawPolyline(QPolygonF({at(b, 0.3, 0.52), at(b, 0.45, 0.66), at(b, 0.72, 0.38)}));
      break;
    case CommunityIcon::cancel:
      p.drawEllipse(part(b, 0.05, 0.05, 0.9, 0.9));
      p.drawLine(at(b, 0.34, 0.34), at(b, 0.66, 0.66));
      p.drawLine(at(b, 0.66, 0.34), at(b, 0.34, 0.66));
      break;
    case CommunityIcon::schedule:
      p.drawEllipse(part(b, 0.05, 0.05, 0.9, 0.9));
      p.drawPolyline(QPolygonF({at(b, 0.5, 0.25), at(b, 0.5, 0.5), at(b, 0.68, 0.64)}));
      break;
  }
  // Undoes the pen, brush and hint for the caller's painter; cases must leave the switch with
  // break, not return, to get here.
  p.restore();
}

}  // namespace

QIcon communityIcon(CommunityIcon name, const QColor& color, int size) {
  // The lambda refers to this call's arguments, so it must not be kept and run after the call has
  // returned.
  return desktopPaintedIcon(size, [&](QPainter& p) { paintCommunityIcon(p, QRectF(0, 0, size, size), name, color); });
}

}  // namespace quorvane::desktop
