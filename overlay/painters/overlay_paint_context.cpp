#include "overlay/painters/overlay_paint_context.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvane::video_overlay {

using overlay_layouts::formulaTrackDateRect;
using overlay_layouts::formulaWidgetRect;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::TrackDateOverlayStyle;

namespace {

constexpr QChar kSeparator{0x1f};

int deviceDpi(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  const int dpi = device ? device->logicalDpiY() : 96;
  return dpi > 0 ? dpi : 96;
}

// The font at an exact fractional pixel size: a point size at the device's resolution, resolved for the
// device so that measuring and outlining agree with drawing.
QFont overlayQFont(const QPainter& painter, double sizePx, const OverlayFont& face) {
  QFont font;
  font.setFamilies(overlayFontFamilies(face.family));
  font.setWeight(static_cast<QFont::Weight>(face.weight));
  font.setPointSizeF(sizePx * 72.0 / deviceDpi(painter));
  // Unhinted outlines keep fractional sizes exact on every device.
  font.setHintingPreference(QFont::PreferNoHinting);
  if (face.letterSpacing && std::isfinite(*face.letterSpacing)) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, *face.letterSpacing);
  }
  if (QPaintDevice* device = painter.device()) return QFont(font, device);
  return font;
}

double lineHeightOf(const QFontMetricsF& metrics) { return metrics.ascent() + metrics.descent() + metrics.leading(); }
double baselineOf(const QFontMetricsF& metrics) { return metrics.leading() / 2 + metrics.ascent(); }

QPen outlinePen(const QColor& colour, double width) {
  // Bevel joins: round ones cost the stroker half as much again for no visible gain at outline widths.
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::BevelJoin);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// Outlines on a raster canvas: each glyph's stroked outline is rendered once, at a quarter-pixel offset, into a
// small black coverage image, and a text's outline is those images laid where its glyphs go. Outlining and
// stroking every glyph of every text on every frame was most of an outlined text's cost. The cache belongs to
// one thread and holds at most kMaxBytes of images; when full it starts again.
struct OutlineSpriteKey {
  QString face;
  double pixelSize = 0;
  quint32 glyph = 0;
  double width = 0;
  int subX = 0;
  int subY = 0;
  bool operator==(const OutlineSpriteKey&) const = default;
};

size_t qHash(const OutlineSpriteKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.face, key.pixelSize, key.glyph, key.width, key.subX, key.subY);
}

struct OutlineSprite {
  QImage image;  // empty for a glyph without ink
  QPoint offset; // of the image's top left from the glyph's whole-pixel origin
};

class OutlineSpriteCache {
 public:
  const OutlineSprite& spriteFor(const QRawFont& font, quint32 glyph, double width, int subX, int subY) {
    OutlineSpriteKey key{font.familyName() + QLatin1Char('/') + font.styleName() + QLatin1Char('/') +
                             QString::number(font.weight()),
                         font.pixelSize(), glyph, width, subX, subY};
    if (const auto found = sprites_.constFind(key); found != sprites_.cend()) return *found;
    OutlineSprite sprite = render(font, glyph, width, subX, subY);
    bytes_ += sprite.image.sizeInBytes();
    if (bytes_ > kMaxBytes) {
      sprites_.clear();
      bytes_ = sprite.image.sizeInBytes();
    }
    return *sprites_.insert(std::move(key), std::move(sprite));
  }

 private:
  static constexpr qsizetype kMaxBytes = qsizetype(8) << 20;

  static OutlineSprite render(const QRawFont& font, quint32 glyph, double width, int subX, int subY) {
    QPainterPath path = font.pathForGlyph(glyph);
    path.translate(static_cast<double>(subX) / kQuarterPixelSteps, static_cast<double>(subY) / kQuarterPixelSteps);
    QPainterPathStroker stroker(outlinePen(QColor::fromRgba(overlay_colors::kOutline), width));
    const QPainterPath stroke = stroker.createStroke(path);
    const QRect box = stroke.boundingRect().toAlignedRect();
    if (path.isEmpty() || box.isEmpty()) return {};
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-box.topLeft());
    painter.fillPath(stroke, QColor::fromRgba(overlay_colors::kOutline));
    painter.end();
    return {std::move(image), box.topLeft()};
  }

  QHash<OutlineSpriteKey, OutlineSprite> sprites_;
  qsizetype bytes_ = 0;
};

// A text set in one font on one device, shaped once: its advance, line metrics and glyph runs. Shaping was most
// of a plain text's cost, and a text was shaped again to measure, to place and to draw it.
struct ShapedText {
  double width = 0;     // the advance QFontMetricsF gives
  double baseline = 0;  // from the line box's top
  double lineHeight = 0;
  double runAscent = 0; // the laid-out line's ascent, the runs' baseline
  QList<QGlyphRun> runs;
};

// What a text's shape depends on. Built for every text drawn or measured, so it holds the font's numbers as
// they are rather than formatted into one string.
struct ShapedTextKey {
  QStringList families;
  int weight = 0;
  double pointSize = 0;
  double letterSpacing = 0;
  double dpi = 0;
  QString text;
  bool operator==(const ShapedTextKey&) const = default;
};

size_t qHash(const ShapedTextKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.families, key.weight, key.pointSize, key.letterSpacing, key.dpi);
}

// Whether QFontMetricsF measures `text` otherwise than as one laid-out line: it stops at the separator of
// length variants, and a line or paragraph break ends a laid-out line.
bool breaksOrCutsAdvance(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    return c == QChar(0x9C) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c == QChar::Tabulation;
  });
}

// One per thread, like Qt's own font caches; at most kMaxTexts texts, then it starts again.
class ShapedTextCache {
 public:
  const ShapedText& shape(const QString& text, const QFont& font, double dpi) {
    ShapedTextKey key{font.families(), font.weight(), font.pointSizeF(), font.letterSpacing(), dpi, text};
    if (const auto found = texts_.constFind(key); found != texts_.cend()) return *found;
    if (texts_.size() >= kMaxTexts) texts_.clear();
    ShapedText shaped;
    ShapedTextKey faceKey = key;
    faceKey.text.clear();
    auto face = faces_.constFind(faceKey);
    if (face == faces_.cend()) {
      if (faces_.size() >= kMaxTexts) faces_.clear();
      const QFontMetricsF metrics(font);
      face = faces_.insert(std::move(faceKey), {font, baselineOf(metrics), lineHeightOf(metrics)});
    }
    shaped.baseline = face->baseline;
    shaped.lineHeight = face->lineHeight;
    // The kept font of the same numbers: its engines are resolved once, not again for every new text.
    QTextLayout layout(text, face->font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
      shaped.runAscent = line.ascent();
      shaped.runs = layout.glyphRuns();
    }
    // The line's advance is the metrics' advance of the same shaping; measuring it apart shaped every text
    // twice. Texts the metrics read otherwise (a line break, the length variant separator) still ask them.
    shaped.width = line.isValid() && line.textLength() == text.size() && !breaksOrCutsAdvance(text)
                       ? line.horizontalAdvance()
                       : QFontMetricsF(face->font).horizontalAdvance(text);
    return *texts_.insert(std::move(key), std::move(shaped));
  }

 private:
  static constexpr qsizetype kMaxTexts = 4096;
  QHash<ShapedTextKey, ShapedText> texts_;
  // Per font (a key without text): the font and its baseline and line height, the same for every text in it.
  struct Face {
    QFont font;
    double baseline = 0;
    double lineHeight = 0;
  };
  QHash<ShapedTextKey, Face> faces_;
};

ShapedTextCache& shapedTexts() {
  thread_local ShapedTextCache cache;
  return cache;
}

bool onRasterCanvas(const QPainter& painter) {
  return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
}

// Draws the outline of a shaped text with its baseline at `origin` through the sprite cache. False when the
// canvas is not a raster image under a plain translation (the caller strokes the outline itself).
bool drawOutlineSprites(QPainter& painter, const ShapedText& shaped, QPointF origin, double width, double alpha) {
  if (!drawsOnRasterWithoutScaling(painter) || shaped.runs.isEmpty()) return false;
  const QPointF deviceOrigin = painter.deviceTransform().map(origin);
  constexpr double kBound = 1e6;
  if (!(std::abs(deviceOrigin.x()) < kBound) || !(std::abs(deviceOrigin.y()) < kBound)) return false;

  thread_local OutlineSpriteCache cache;
  const QPoint redirection = painterRedirection(painter);
  painter.save();
  painter.resetTransform();
  painter.setOpacity(painter.opacity() * alpha);
  for (const QGlyphRun& run : shaped.runs) {
    const QRawFont raw = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      const auto [x, subX] = quarterPixelSplit(deviceOrigin.x() + positions[i].x());
      const auto [y, subY] = quarterPixelSplit(deviceOrigin.y() + positions[i].y() - shaped.runAscent);
      const OutlineSprite& sprite = cache.spriteFor(raw, glyphs[i], width, subX, subY);
      if (!sprite.image.isNull()) painter.drawImage(QPoint(x, y) + sprite.offset - redirection, sprite.image);
    }
  }
  painter.restore();
  return true;
}

}  // namespace

bool drawsOnRasterWithoutScaling(const QPainter& painter) {
  return onRasterCanvas(painter) && painter.deviceTransform().type() <= QTransform::TxTranslate;
}

QPoint painterRedirection(const QPainter& painter) {
  const QTransform device = painter.deviceTransform();
  const QTransform logical = painter.combinedTransform();
  return QPointF(device.dx() - logical.dx(), device.dy() - logical.dy()).toPoint();
}

std::pair<int, int> quarterPixelSplit(double coordinate) {
  const double scaled = std::round(coordinate * kQuarterPixelSteps);
  const double whole = std::floor(scaled / kQuarterPixelSteps);
  return {static_cast<int>(whole), static_cast<int>(scaled - whole * kQuarterPixelSteps)};
}

std::u16string_view utf16View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QColor overlayColor(QRgb rgb, double alpha) {
  QColor color = QColor::fromRgba(rgb);
  color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
  return color;
}

QRectF toQRectF(const overlay_layouts::OverlayRect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

OverlayPaintContext::OverlayPaintContext(QPainter& painter, QSizeF size)
    : painter_(painter), size_(size), scaleBasis_(0.0) {
  const double shorter = shortSide();
  scaleBasis_ = std::isfinite(shorter) && shorter > 0 ? shorter * 16.0 / 9.0 : 0.0;
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::TextAntialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
}

double OverlayPaintContext::shortSide() const { return std::min(size_.width(), size_.height()); }

QRectF OverlayPaintContext::rectOf(const SessionVideoLayoutWidget& widget) const {
  return toQRectF(overlay_layouts::resolveWidgetRect(widget, size_.width(), size_.height()));
}

OverlayGaugeGeometry OverlayPaintContext::gaugeOf(const SessionVideoLayoutWidget& widget) const {
  return overlay_layouts::resolveGaugeGeometry(widget, size_.width(), size_.height());
}

double OverlayPaintContext::scaleAgainst(const QRectF& rect, double referenceWidth, double referenceHeight) const {
  if (!(referenceWidth > 0) || !(referenceHeight > 0)) return 0.0;
  return std::min(rect.width() / referenceWidth, rect.height() / referenceHeight);
}

double OverlayPaintContext::formulaScale(OverlayWidgetType type, const QRectF& rect) const {
  const auto ref = formulaWidgetRect(type, scaleBasis_, shortSide());
  return scaleAgainst(rect, ref.width, ref.height);
}

double OverlayPaintContext::pillScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::topTimingPill, rect);
}

double OverlayPaintContext::currentCornerScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::currentCorner, rect);
}

double OverlayPaintContext::introTitleScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::introTitle, rect);
}

double OverlayPaintContext::trackDateScale(const QRectF& rect, TrackDateOverlayStyle style) const {
  const auto ref = formulaTrackDateRect(style, scaleBasis_, shortSide());
  return scaleAgainst(rect, ref.width, ref.height);
}

double OverlayPaintContext::stripScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::metricStrip, rect);
}

double OverlayPaintContext::watermarkScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::watermark, rect);
}

double OverlayPaintContext::heartRateGraphScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::heartRateGraph, rect);
}

double OverlayPaintContext::inputTelemetryScale(const QRectF& rect) const {
  return formulaScale(OverlayWidgetType::inputTelemetry, rect);
}

double OverlayPaintContext::lapTimeLogScale(const QRectF& rect) const {
  const auto ref = formulaWidgetRect(OverlayWidgetType::lapTimeLog, scaleBasis_, shortSide());
  return scaleAgainst(rect, 0.7 * ref.width, 0.42 * shortSide());
}

double OverlayPaintContext::gaugeScale(const OverlayGaugeGeometry& gauge) const {
  const double reference = 0.061 * scaleBasis_;
  return reference > 0 ? gauge.radius / reference : 0.0;
}

double OverlayPaintContext::clampSize(double size) const {
  if (!std::isfinite(size) || size <= 0) return 0.0;
  const double longer = std::max(size_.width(), size_.height());
  return std::min(size, std::max(longer, 1.0));
}

QFont OverlayPaintContext::fontAt(double size, const OverlayFont& font) const {
  return overlayQFont(painter_, std::max(clampSize(size), 0.01), font);
}

double OverlayPaintContext::measure(const QString& text, double size, const OverlayFont& font) const {
  size = clampSize(size);
  if (text.isEmpty() || size <= 0) return 0.0;
  return shapedTexts().shape(text, overlayQFont(painter_, size, font), deviceDpi(painter_)).width;
}

double OverlayPaintContext::measureLabel(const QString& text, double size) const {
  return measure(text, size, OverlayFont::label(size));
}

double OverlayPaintContext::measureTitle(const QString& text, double size, double letterSpacingFraction) const {
  return measure(text, size, OverlayFont::title(size, letterSpacingFraction));
}

double OverlayPaintContext::baselineOffset(double size, const OverlayFont& font) const {
  size = clampSize(size);
  if (size <= 0) return 0.0;
  return baselineOf(QFontMetricsF(overlayQFont(painter_, size, font)));
}

double OverlayPaintContext::lineHeight(double size, const OverlayFont& font) const {
  size = clampSize(size);
  if (size <= 0) return 0.0;
  return lineHeightOf(QFontMetricsF(overlayQFont(painter_, size, font)));
}

double OverlayPaintContext::drawText(const QString& text, QPointF at, double size, const OverlayTextOptions& options,
                                     const OverlayFont& face) const {
  size = clampSize(size);
  if (text.isEmpty() || size <= 0) return 0.0;
  const QFont font = overlayQFont(painter_, size, face);
  const ShapedText& shaped = shapedTexts().shape(text, font, deviceDpi(painter_));
  const double width = shaped.width;

  double x = at.x();
  if (options.right) {
    x -= width;
  } else if (options.center) {
    x -= width / 2;
  }
  double top = at.y();
  if (options.baseline) {
    top -= shaped.baseline;
  } else if (options.middle) {
    top -= shaped.lineHeight / 2;
  }
  const QPointF origin(x, top + shaped.baseline);
  const double alpha = std::clamp(options.alpha, 0.0, 1.0);

  painter_.save();
  if (options.outlined && !drawOutlineSprites(painter_, shaped, origin, 0.12 * size, alpha)) {
    QPainterPath path;
    path.addText(origin, font, text);
    QColor outline = QColor::fromRgba(overlay_colors::kOutline);
    outline.setAlphaF(static_cast<float>(alpha));
    painter_.strokePath(path, outlinePen(outline, 0.12 * size));
  }
  QColor color = options.color.value_or(QColor::fromRgba(overlay_colors::kValue));
  color.setAlphaF(static_cast<float>(alpha));
  painter_.setFont(font);
  painter_.setPen(color);
  if (onRasterCanvas(painter_) && !shaped.runs.isEmpty()) {
    // The glyphs as shaped once; other canvases (recorders, printers) get the text itself.
    for (const QGlyphRun& run : shaped.runs) painter_.drawGlyphRun(origin - QPointF(0, shaped.runAscent), run);
  } else {
    painter_.drawText(origin, text);
  }
  painter_.restore();
  return width;
}

double OverlayPaintContext::drawValue(const QString& text, QPointF at, double size,
                                      const OverlayTextOptions& options) const {
  return drawText(text, at, size, options, OverlayFont::value());
}

double OverlayPaintContext::drawLabel(const QString& text, QPointF at, double size, OverlayTextOptions options) const {
  if (!options.color) options.color = QColor::fromRgba(overlay_colors::kLabel);
  return drawText(text, at, size, options, OverlayFont::label(size));
}

double OverlayPaintContext::drawTitle(const QString& text, QPointF at, double size, bool outlined, bool center,
                                      bool right, double letterSpacingFraction) const {
  OverlayTextOptions options;
  options.center = center;
  options.right = right;
  options.middle = true;
  options.outlined = outlined;
  return drawText(text, at, size, options, OverlayFont::title(size, letterSpacingFraction));
}

void OverlayPaintContext::fillBackground(const QRectF& rect, const OverlayWidgetBackground& background,
                                         double defaultRadius) const {
  if (!background.visible || !rect.isValid()) return;
  double radius = background.cornerRadius ? *background.cornerRadius * std::min(rect.width(), rect.height())
                                          : defaultRadius;
  if (!std::isfinite(radius) || radius < 0) radius = 0;
  radius = std::min(radius, std::min(rect.width(), rect.height()) / 2);
  const double opacity = std::isfinite(background.opacity) ? std::clamp(background.opacity, 0.0, 1.0) : 0.0;

  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  QColor fill = QColor::fromRgba(overlay_colors::kPanel);
  fill.setAlphaF(static_cast<float>(opacity));
  QColor border = QColor::fromRgba(overlay_colors::kPanelBorder);
  border.setAlphaF(static_cast<float>(0.85 * opacity));

  painter_.save();
  painter_.fillPath(path, fill);
  painter_.strokePath(path, QPen(border, 0.0012 * scaleBasis_));
  painter_.restore();
}

void OverlayPaintContext::fillRepeatedBackground(const QRectF& rect, const OverlayWidgetBackground& background,
                                                 double defaultRadius) const {
  if (!background.visible || !rect.isValid()) return;
  // A border of at most a pixel goes through Qt's cosmetic stroker, which works against the canvas's clip, so
  // in an image of its own it could round otherwise: such a panel (on small canvases) is drawn directly.
  if (0.0012 * scaleBasis_ <= 1) {
    fillBackground(rect, background, defaultRadius);
    return;
  }
  // The border is centred on the rect's edge; its antialiased half and a pixel more stay inside the bounds.
  const double grow = 0.0012 * scaleBasis_ + 1;
  const QString key = QStringLiteral("panel|%1|%2|%3|%4")
                          .arg(background.opacity, 0, 'g', 17)
                          .arg(background.cornerRadius ? *background.cornerRadius : -1.0, 0, 'g', 17)
                          .arg(defaultRadius, 0, 'g', 17)
                          .arg(grow, 0, 'g', 17);
  const QRectF bounds = rect.adjusted(-grow, -grow, grow, grow);
  drawRepeated(key, bounds, [&](const OverlayPaintContext& layer) {
    // The layer's painter is moved so that `bounds` lands on its image; the rect keeps its place in it.
    layer.fillBackground(rect, background, defaultRadius);
  });
}

void OverlayPaintContext::fillRect(const QRectF& rect, const QColor& colour) const {
  if (rect.width() > 0 && rect.height() > 0) painter_.fillRect(rect, colour);
}

void OverlayPaintContext::drawWithOpacity(const QRectF& rect,
                                          const std::function<void(const OverlayPaintContext&)>& draw,
                                          double opacity) const {
  if (!(opacity > 0)) return;
  if (opacity >= 1) {
    draw(*this);
    return;
  }
  drawOpacityLayer(opacityLayer(rect, draw), opacity);
}

OverlayPaintContext::OpacityLayer OverlayPaintContext::opacityLayer(
    const QRectF& rect, const std::function<void(const OverlayPaintContext&)>& draw) const {
  const double grow = 0.01 * scaleBasis_;
  // A layer never reaches past the canvas, whatever rect a layout names.
  const QRect layer = rect.adjusted(-grow, -grow, grow, grow).intersected(canvasRect()).toAlignedRect()
                          .intersected(canvasRect().toAlignedRect());
  if (layer.isEmpty()) return {};
  QImage image(layer.size(), QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(painter_.device() ? painter_.device()->logicalDpiX() * 10000 / 254 : image.dotsPerMeterX());
  image.setDotsPerMeterY(painter_.device() ? painter_.device()->logicalDpiY() * 10000 / 254 : image.dotsPerMeterY());
  image.fill(Qt::transparent);
  {
    QPainter layerPainter(&image);
    layerPainter.translate(-layer.topLeft());
    const OverlayPaintContext layerContext(layerPainter, size_);
    draw(layerContext);
  }
  return {layer.topLeft(), std::move(image)};
}

void OverlayPaintContext::drawOpacityLayer(const OpacityLayer& layer, double opacity) const {
  if (!(opacity > 0) || layer.image.isNull()) return;
  painter_.save();
  painter_.setOpacity(painter_.opacity() * std::min(opacity, 1.0));
  painter_.drawImage(layer.origin, layer.image);
  painter_.restore();
}

void OverlayPaintContext::drawCached(const QString& key, const QRectF& bounds,
                                     const std::function<void(const OverlayPaintContext&)>& draw) const {
  drawKept(key, bounds, draw, false);
}

void OverlayPaintContext::drawRepeated(const QString& key, const QRectF& bounds,
                                       const std::function<void(const OverlayPaintContext&)>& draw) const {
  drawKept(key, bounds, draw, true);
}

void OverlayPaintContext::drawKept(const QString& key, const QRectF& bounds,
                                   const std::function<void(const OverlayPaintContext&)>& draw, bool exact) const {
  const QPointF corner = painter_.deviceTransform().map(bounds.topLeft());
  // Only a box within the canvas is worth keeping; anything else is drawn as it comes.
  const bool fits = bounds.isValid() && bounds.width() <= size_.width() && bounds.height() <= size_.height() &&
                    std::abs(corner.x()) < 1e6 && std::abs(corner.y()) < 1e6;
  if (!fits || !drawsOnRasterWithoutScaling(painter_)) {
    draw(*this);
    return;
  }
  struct Cached {
    QImage image;
    QPoint offset;
  };
  thread_local QHash<QString, Cached> cache;
  thread_local qsizetype cachedBytes = 0;
  constexpr qsizetype kMaxBytes = qsizetype(32) << 20;
  constexpr int kMargin = 2;

  // The fraction kept as good as exact: text drawn into the image then rounds its baseline as on the canvas. A
  // widget keeps its place from frame to frame, so this still hits. Exact placement keeps the fraction itself,
  // so that the image's shapes fall on the very pixel grid positions they take on the canvas.
  constexpr int kSteps = 256;
  auto split = [exact](double v) {
    if (exact) {
      const double whole = std::floor(v);
      return std::pair<int, double>(static_cast<int>(whole), v - whole);
    }
    const double scaled = std::round(v * kSteps);
    const double whole = std::floor(scaled / kSteps);
    return std::pair<int, double>(static_cast<int>(whole), (scaled - whole * kSteps) / kSteps);
  };
  const auto [x, fractionX] = split(corner.x());
  const auto [y, fractionY] = split(corner.y());
  const QString fullKey = QStringLiteral("%1|%2x%3|%4x%5|%6,%7|%8|%9|")
                              .arg(bounds.width(), 0, 'g', 17)
                              .arg(bounds.height(), 0, 'g', 17)
                              .arg(size_.width(), 0, 'g', 17)
                              .arg(size_.height(), 0, 'g', 17)
                              .arg(fractionX, 0, 'g', 17)
                              .arg(fractionY, 0, 'g', 17)
                              .arg(deviceDpi(painter_))
                              .arg(exact ? QLatin1Char('e') : QLatin1Char('q')) +
                          key;
  auto found = cache.constFind(fullKey);
  if (found == cache.cend()) {
    Cached cached;
    cached.offset = QPoint(-kMargin, -kMargin);
    cached.image = QImage(static_cast<int>(std::ceil(bounds.width())) + 2 * kMargin + 1,
                          static_cast<int>(std::ceil(bounds.height())) + 2 * kMargin + 1,
                          QImage::Format_ARGB32_Premultiplied);
    const int dpm = deviceDpi(painter_) * 10000 / 254;
    cached.image.setDotsPerMeterX(dpm);
    cached.image.setDotsPerMeterY(dpm);
    cached.image.fill(Qt::transparent);
    {
      QPainter layerPainter(&cached.image);
      if (exact) {
        // The canvas's own translation moved by whole pixels only: every point keeps the very fraction (and the
        // rounding) it has on the canvas.
        const QTransform device = painter_.deviceTransform();
        layerPainter.translate(device.dx() + (kMargin - x), device.dy() + (kMargin - y));
      } else {
        layerPainter.translate(kMargin + fractionX - bounds.left(), kMargin + fractionY - bounds.top());
      }
      const OverlayPaintContext layerContext(layerPainter, size_);
      draw(layerContext);
    }
    cachedBytes += cached.image.sizeInBytes();
    if (cachedBytes > kMaxBytes) {
      cache.clear();
      cachedBytes = cached.image.sizeInBytes();
    }
    found = cache.insert(fullKey, std::move(cached));
  }
  const QPoint redirection = painterRedirection(painter_);
  painter_.save();
  painter_.resetTransform();
  painter_.drawImage(QPoint(x, y) + found->offset - redirection, found->image);
  painter_.restore();
}

QString OverlayPaintContext::metricLabel(const QString& text) {
  const qsizetype at = text.indexOf(kSeparator);
  return at < 0 ? text : text.left(at);
}

QString OverlayPaintContext::metricValueOf(const QString& text) {
  const QStringList parts = text.split(kSeparator);
  return parts.size() == 2 ? parts[1] : text;
}

std::pair<QString, std::optional<QString>> OverlayPaintContext::splitValueUnitOf(const QString& text) {
  const qsizetype at = text.lastIndexOf(QLatin1Char(' '));
  if (at >= 1) return {text.left(at), text.mid(at + 1)};
  return {text, std::nullopt};
}

std::optional<QColor> OverlayPaintContext::deltaColor(const QString& text) {
  if (text.startsWith(QLatin1Char('-')) && text != QStringLiteral("--")) return QColor::fromRgba(overlay_colors::kGain);
  if (text.startsWith(QLatin1Char('+'))) return QColor::fromRgba(overlay_colors::kLoss);
  return std::nullopt;
}

double OverlayPaintContext::shrinkToFit(double size, double width, double maxWidth) {
  if (width > maxWidth && width > 0 && maxWidth > 0) return size * maxWidth / width;
  return size;
}

}  // namespace quorvane::video_overlay
