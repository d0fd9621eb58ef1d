#pragma once

// The base of the comparison rows' painted charts: everything but the playback cursor is painted once into
// a cached layer; a cursor move repaints only the columns of the old and the new cursor line from that
// layer. The lap axis grows to the right whatever the reading direction, so the canvas never mirrors.

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QWidget>
#include <optional>

namespace quorvane::desktop {

class LapRowCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit LapRowCanvas(QWidget* parent = nullptr);

  // The playback cursor as a fraction of the visible window; outside 0..1 or none draws no line.
  void setCursorFraction(std::optional<double> fraction);
  std::optional<double> cursorFraction() const { return cursor_; }
  void setCursorColor(const QColor& color);

  // How often the cached layer was painted anew, and how often the whole canvas was asked to repaint
  // (cursor moves ask only for the cursor's columns).
  int layerPaints() const { return layerPaints_; }
  int fullRepaintRequests() const { return fullRepaintRequests_; }

  // The canvas as it shows now, cursor included, at device pixel ratio 1 (tests and benchmarks).
  QImage renderedImage();

 protected:
  // Everything but the cursor, for a canvas of `size`.
  virtual void paintLayer(QPainter& painter, QSizeF size) const = 0;
  // What lies beneath the cached layer and changes without it (a hover tint): painted before the layer,
  // which is transparent wherever it drew nothing.
  virtual void paintUnderLayer(QPainter& painter, QSizeF size) const {
    (void)painter;
    (void)size;
  }
  // The cursor line's vertical extent for a canvas of `size`.
  virtual std::pair<double, double> cursorSpan(QSizeF size) const { return {0.0, size.height()}; }

  // Drops the cached layer and asks for a full repaint; subclasses call it whenever an input changed.
  void invalidateLayer();
  // Asks for a full repaint from the cached layer (what lies under it changed).
  void repaintAll();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<double> drawnCursorX() const;
  QRect cursorColumns(double x) const;
  void ensureLayer(qreal ratio);

  std::optional<double> cursor_;
  QColor cursorColor_;
  QImage layer_;
  bool layerValid_ = false;
  int layerPaints_ = 0;
  int fullRepaintRequests_ = 0;
};

}  // namespace quorvane::desktop
