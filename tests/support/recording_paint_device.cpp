/*
 * Lets tests check what was painted as lists of texts and shapes instead of pixels. QPainter sends
 * state changes to the engine, which keeps the latest pen, brush, transform and opacity; a path,
 * polygon or text drawn is combined with these into one item, in painting order. The device's
 * queries return filtered copies of that list, which grows across paintings until it is cleared.
 */
#include "tests/support/recording_paint_device.h"

#include <QFontMetricsF>
#include <QPaintEngineState>
#include <QTextItem>
#include <QTransform>

namespace quorvane::testing {
namespace {

constexpr int kDpi = 96;

class RecordingPaintEngine : public QPaintEngine {
 public:
  // With all features claimed, QPainter emulates nothing and hands over untransformed geometry, so
  // the draw methods map it themselves.
  RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  // Only the flagged parts have changed; the rest keep their earlier values.
  void updateState(const QPaintEngineState& state) override {
    const auto flags = state.state();
    if (flags & DirtyPen) pen_ = state.pen();
    if (flags & DirtyBrush) brush_ = state.brush();
    if (flags & DirtyTransform) transform_ = state.transform();
    if (flags & DirtyOpacity) opacity_ = state.opacity();
  }

  void drawPath(const QPainterPath& path) override {
    RecordedShape shape;
    // Recorded in device coordinates: a 20×10 rectangle at the origin under translate(10, 5) gets
    // bounds (10, 5, 20, 10), without the stroke's width.
    shape.path = transform_.map(path);
    shape.bounds = shape.path.boundingRect();
    if (brush_.style() != Qt::NoBrush) shape.fill = brush_.color();
    if (pen_.style() != Qt::NoPen) {
      shape.stroke = pen_.color();
      shape.strokeWidth = pen_.widthF();
    }
    shape.opacity = opacity_;
    items.push_back({std::nullopt, std::move(shape)});
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    if (count <= 0) return;
    path.moveTo(points[0]);
    for (int i = 1; i < count; ++i) path.lineTo(points[i]);
    if (mode != PolylineMode) path.closeSubpath();
    const QBrush brush = brush_;
    // A polyline has no interior, so it is recorded without a fill; the brush must come back
    // afterwards, as updateState sets it again only when it changes.
    if (mode == PolylineMode) brush_ = Qt::NoBrush;
    drawPath(path);
    brush_ = brush;
  }

  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    RecordedText text;
    text.text = item.text();
    const QFont font = item.font();
    text.origin = transform_.map(p);
    // pixelSize() is -1 for a font set in points, which is converted at 96 dpi: 9 pt gives 9 × 96
    // / 72 = 12 px.
    text.size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kDpi / 72.0;
    text.family = font.family();
    text.weight = font.weight();
    text.letterSpacing = font.letterSpacing();
    text.width = item.width();
    text.ascent = item.ascent();
    text.color = pen_.color();
    text.opacity = opacity_;
    items.push_back({std::move(text), std::nullopt});
  }

  std::vector<RecordedItem> items;

 private:
  QPen pen_;
  QBrush brush_;
  QTransform transform_;
  double opacity_ = 1;
};

}  // namespace

RecordingPaintDevice::RecordingPaintDevice(QSize size) : size_(size), engine_(new RecordingPaintEngine) {}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const { return engine_.get(); }

const std::vector<RecordedItem>& RecordingPaintDevice::items() const {
  return static_cast<RecordingPaintEngine*>(engine_.get())->items;
}

std::vector<RecordedText> RecordingPaintDevice::texts() const {
  std::vector<RecordedText> out;
  for (const auto& item : items()) {
    if (item.text) out.push_back(*item.text);
  }
  return out;
}

std::vector<RecordedShape> RecordingPaintDevice::shapes() const {
  std::vector<RecordedShape> out;
  for (const auto& item : items()) {
    if (item.shape) out.push_back(*item.shape);
  }
  return out;
}

std::vector<RecordedText> RecordingPaintDevice::textsNamed(const QString& text) const {
  std::vector<RecordedText> out;
  for (const auto& t : texts()) {
    if (t.text == text) out.push_back(t);
  }
  return out;
}

std::vector<RecordedShape> RecordingPaintDevice::shapesFilled(QRgb rgb) const {
  std::vector<RecordedShape> out;
  for (const auto& s : shapes()) {
    // Alpha counts in the match: opaque red is 0xffff0000, and 0x00ff0000 does not find it. The
    // painter's opacity is held apart and plays no part.
    if (s.fill && s.fill->rgba() == rgb) out.push_back(s);
  }
  return out;
}

std::vector<RecordedShape> RecordingPaintDevice::shapesStroked(QRgb rgb) const {
  std::vector<RecordedShape> out;
  for (const auto& s : shapes()) {
    if (s.stroke && s.stroke->rgba() == rgb) out.push_back(s);
  }
  return out;
}

void RecordingPaintDevice::clear() { static_cast<RecordingPaintEngine*>(engine_.get())->items.clear(); }

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    // Whole millimetres at 25.4 mm per inch, multiplied first and rounded down: 96 px gives 24384
    // / 960 = 25.
    case PdmWidthMM: return size_.width() * 254 / (kDpi * 10);
    case PdmHeightMM: return size_.height() * 254 / (kDpi * 10);
    case PdmNumColors: return 0;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return kDpi;
    case PdmDevicePixelRatio: return 1;
    // The ratio of 1 in Qt's fixed-point form, so it agrees with the case above.
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return 0;
  }
}

}  // namespace quorvane::testing
