#pragma once

// A paint device that records what a QPainter draws on it instead of rasterising it: every text item with
// its baseline origin, size, face and colour, and every filled or stroked shape with its bounds and colours,
// all in device coordinates and in drawing order. Tests of painters read positions, sizes and colours from
// it where pixels would be brittle. It has the resolution of a QImage (96 dpi), so sizes match a raster run.

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane::testing {

struct RecordedText {
  QString text;
  QPointF origin;    // start of the baseline
  double size = 0;   // pixels
  double width = 0;  // advance of the run
  double ascent = 0;
  QString family;
  int weight = 0;
  double letterSpacing = 0;
  QColor color;
  double opacity = 1;

  double left() const { return origin.x(); }
  double right() const { return origin.x() + width; }
  double centerX() const { return origin.x() + width / 2; }
};

struct RecordedShape {
  QPainterPath path;  // in device coordinates
  QRectF bounds;
  std::optional<QColor> fill;    // brush colour when filled
  std::optional<QColor> stroke;  // pen colour when stroked
  double strokeWidth = 0;
  double opacity = 1;
};

// One recorded item in drawing order: a text or a shape.
struct RecordedItem {
  std::optional<RecordedText> text;
  std::optional<RecordedShape> shape;
};

class RecordingPaintDevice : public QPaintDevice {
 public:
  explicit RecordingPaintDevice(QSize size);
  ~RecordingPaintDevice() override;

  QPaintEngine* paintEngine() const override;

  const std::vector<RecordedItem>& items() const;
  std::vector<RecordedText> texts() const;
  std::vector<RecordedShape> shapes() const;
  // The texts equal to `text`.
  std::vector<RecordedText> textsNamed(const QString& text) const;
  // The shapes filled with `rgb` (alpha compared too).
  std::vector<RecordedShape> shapesFilled(QRgb rgb) const;
  std::vector<RecordedShape> shapesStroked(QRgb rgb) const;
  void clear();

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  QSize size_;
  std::unique_ptr<QPaintEngine> engine_;
};

}  // namespace quorvane::testing
