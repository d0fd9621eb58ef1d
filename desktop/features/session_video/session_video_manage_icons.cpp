/*
 * Paints the manage panel's glyphs as vector shapes and hands them out as icons. manageIcon()
 * scales the painter to the wanted size, then paintGlyph() draws in fixed coordinates, so one set
 * of numbers serves a 10 px badge and a 32 px picture alike. Pen and brush are set before the
 * switch, and a case that needs a solid or an open shape changes them for itself. Painter state
 * carries over from one draw call to the next, so the order of calls inside a case matters.
 */
#include "desktop/features/session_video/session_video_manage_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "desktop/theme/desktop_icons.h"

namespace quorvane::desktop {

namespace {

// Draws in a 24 × 24 box.
void paintGlyph(QPainter& p, ManageGlyph glyph, bool filled, const QColor& color) {
  // The pen reaches one unit to either side of a line, so a shape that ends at 3 paints from 2.
  // Lines, arcs and polylines ignore the brush, which leaves `filled` visible only on closed
  // shapes.
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
  switch (glyph) {
    case ManageGlyph::sparkle: {
      QPainterPath star;
      // Four curves join the tips at top, right, bottom and left. Their control points lie one
      // unit off the centre (12, 12), which pulls the sides inward into a star.
      star.moveTo(12, 3);
      star.quadTo(13, 11, 21, 12);
      star.quadTo(13, 13, 12, 21);
      star.quadTo(11, 13, 3, 12);
      star.quadTo(11, 11, 12, 3);
      p.setBrush(color);
      p.drawPath(star);
      break;
    }
    case ManageGlyph::tune:
      p.drawLine(QPointF(4, 7), QPointF(20, 7));
      p.drawLine(QPointF(4, 17), QPointF(20, 17));
      p.setBrush(color);
      p.drawEllipse(QPointF(9, 7), 2.5, 2.5);
      p.drawEllipse(QPointF(15, 17), 2.5, 2.5);
      break;
    case ManageGlyph::clock:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      p.drawLine(QPointF(12, 7), QPointF(12, 12));
      p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
      break;
    case ManageGlyph::checkCircle:
      p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
      p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(11, 15), QPointF(16.5, 9)}));
      break;
    case ManageGlyph::brokenLink:
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
      // Starting at 90 and spanning 180 gives the left half of the ellipse, starting at -90 the
      // right half, which leaves a gap from x = 7 to x = 17.
      p.drawArc(QRectF(2, 8, 10, 8), 90 * 16, 180 * 16);
      p.drawArc(QRectF(12, 8, 10, 8), -90 * 16, 180 * 16);
      p.drawLine(QPointF(5, 4), QPointF(7.5, 6.5));
      p.drawLine(QPointF(19, 20), QPointF(16.5, 17.5));
      break;
    case ManageGlyph::folder:
      p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(21, 8), QPointF(21, 19),
                               QPointF(3, 19)}));
      break;
    case ManageGlyph::link:
      p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
      p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
      break;
    case ManageGlyph::usbOff:
      p.drawLine(QPointF(12, 3), QPointF(12, 21));
      p.drawRect(QRectF(8, 3, 8, 5));
      p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case ManageGlyph::searchOff:
      p.drawEllipse(QPointF(10, 10), 6, 6);
      p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
      p.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 12.5));
      break;
    case ManageGlyph::lock:
      p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
      // The upper half of an ellipse centred at (12, 10). Its ends stop at y = 10, where the round
      // pen caps reach the body's top edge at 11.
      p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
      break;
    case ManageGlyph::speaker:
    case ManageGlyph::speakerOff: {
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4.5), QPointF(12, 19.5), QPointF(7, 15),
                               QPointF(3, 15)}));
      p.setBrush(Qt::NoBrush);
      if (glyph == ManageGlyph::speaker) {
        p.drawArc(QRectF(10, 8, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(9, 4.5, 13, 15), -60 * 16, 120 * 16);
      } else {
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
      }
      break;
    }
    case ManageGlyph::rotate:
      // A negative span runs clockwise: from the top over the right and the bottom to the left,
      // leaving the upper left quarter open.
      p.drawArc(QRectF(4, 5, 15, 15), 90 * 16, -270 * 16);
      p.drawPolyline(QPolygonF({QPointF(9.5, 2), QPointF(12.5, 5), QPointF(9.5, 8)}));
      break;
    case ManageGlyph::flip:
      p.drawLine(QPointF(12, 2), QPointF(12, 22));
      p.drawPolygon(QPolygonF({QPointF(9, 6), QPointF(9, 18), QPointF(3, 18)}));
      // The right triangle stays an outline, so with `filled` the two halves differ and the
      // mirrored state can be told apart.
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygonF({QPointF(15, 6), QPointF(15, 18), QPointF(21, 18)}));
      break;
    case ManageGlyph::download:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(12, 15.5), QPointF(15.5, 12)}));
      p.drawLine(QPointF(8, 17.5), QPointF(16, 17.5));
      break;
    case ManageGlyph::deleteBin:
      paintDesktopIcon(p, QRectF(0, 0, 24, 24), DesktopIconName::deleteBin, filled, color);
      break;
    case ManageGlyph::moreVertical:
      p.setBrush(color);
      // Without a pen the dots keep their radius of 2; the outline would make it 3.
      p.setPen(Qt::NoPen);
      for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
      break;
    case ManageGlyph::videoCamera:
      p.drawRoundedRect(QRectF(3, 7, 12, 10), 2, 2);
      p.drawPolygon(QPolygonF({QPointF(15, 11), QPointF(21, 7.5), QPointF(21, 16.5), QPointF(15, 13)}));
      break;
    case ManageGlyph::videoLibrary:
      p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(17, 10), QPointF(12, 13)}));
      break;
    case ManageGlyph::soundWave:
      for (int i = 0; i < 5; ++i) {
        // The bars stand at 4, 8, 12, 16 and 20 with heights 8, 12, 16, 12 and 8, centred on y =
        // 12, so the middle one runs from 4 to 20.
        const double x = 4 + i * 4;
        const double h = (i % 2 == 0) ? (i == 2 ? 16 : 8) : 12;
        p.drawLine(QPointF(x, 12 - h / 2), QPointF(x, 12 + h / 2));
      }
      break;
    case ManageGlyph::play:
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
      break;
    case ManageGlyph::pause:
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(6.5, 5, 4, 14));
      p.drawRect(QRectF(13.5, 5, 4, 14));
      break;
  }
}

}  // namespace

QIcon manageIcon(ManageGlyph glyph, bool filled, const QColor& color, int size) {
  return desktopPaintedIcon(size, [glyph, filled, color, size](QPainter& p) {
    // The divisor is a double because 18 / 24 in integers would be 0. At size 18 the factor is
    // 0.75 and the pen becomes 1.5 px wide.
    p.scale(size / 24.0, size / 24.0);
    paintGlyph(p, glyph, filled, color);
  });
}

}  // namespace quorvane::desktop
