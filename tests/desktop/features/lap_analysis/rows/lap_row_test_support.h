#pragma once

// Shared pieces of the comparison-row tests: distinctive colours, pixel readers and a widget that is
// shown and painted offscreen at a fixed size.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>
#include <functional>

namespace quorvane::desktop::lap_rows_testing {

inline const QColor kRed{255, 0, 0};
inline const QColor kGreen{0, 255, 0};
inline const QColor kBlue{0, 0, 255};
inline const QColor kMagenta{255, 0, 255};
inline const QColor kGrey{128, 128, 128};
inline const QColor kZero{0, 255, 255};
inline const QColor kCursor{255, 255, 255};
inline const QColor kFigure{255, 255, 0};
inline const QColor kLabel{255, 128, 0};

inline bool sameColour(QRgb pixel, const QColor& colour) {
  return qAlpha(pixel) == 255 && qRed(pixel) == colour.red() && qGreen(pixel) == colour.green() &&
         qBlue(pixel) == colour.blue();
}

// Whether any pixel in the rectangle leans towards the colour (text is anti-aliased).
inline bool anyNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 90) {
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = QColor::fromRgba(image.pixel(x, y));
      if (p.alpha() < 100) continue;
      if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) + std::abs(p.blue() - colour.blue()) <
          tolerance) {
        return true;
      }
    }
  }
  return false;
}

// The rows of column x whose pixel is exactly the colour.
inline std::vector<int> rowsOf(const QImage& image, int x, const QColor& colour) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (sameColour(image.pixel(x, y), colour)) rows.push_back(y);
  }
  return rows;
}

// The rows of the cursor line drawn at x (which column a 1 px line at a whole x lands on is the
// rasteriser's choice: both neighbours are read).
inline std::vector<int> cursorRows(const QImage& image, int x, const QColor& colour = kCursor) {
  auto left = rowsOf(image, x - 1, colour);
  auto right = rowsOf(image, x, colour);
  return left.size() > right.size() ? left : right;
}

// A pointer move without buttons, as hover tracking sees it.
inline void hoverAt(QWidget& widget, QPoint point) {
  QMouseEvent event(QEvent::MouseMove, QPointF(point), widget.mapToGlobal(QPointF(point)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Shows the widget offscreen at a size and lets it paint.
inline void showAt(QWidget& widget, int width, int height) {
  widget.resize(width, height);
  widget.show();
  QApplication::processEvents();
}

}  // namespace quorvane::desktop::lap_rows_testing
