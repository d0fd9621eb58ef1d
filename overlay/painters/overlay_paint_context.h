#pragma once

// What every overlay kind painter draws through: one canvas (any QPainter) and its size for one paint. It
// gives the size unit all overlay sizes are fractions of, each widget's rect and gauge circle, the per-kind
// scales, one-line texts in the overlay's three styles, the widget panel and a translucent layer. It holds
// nothing but the painter and the size, so contexts on different threads share no state.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "overlay/painters/overlay_fonts.h"

namespace quorvane::video_overlay {

using overlay_layouts::OverlayGaugeGeometry;
using overlay_layouts::OverlayWidgetBackground;
using overlay_layouts::SessionVideoLayoutWidget;

// The overlay's palette.
namespace overlay_colors {
inline constexpr QRgb kValue = 0xFFE8EDF2;       // value and title text
inline constexpr QRgb kLabel = 0xFF9AA7B2;       // label text, dial ticks and rings
inline constexpr QRgb kPanel = 0xFF0A0D10;       // panel fill (alpha from the background's opacity)
inline constexpr QRgb kPanelBorder = 0xFF232C34; // panel border, rules and dividers
inline constexpr QRgb kAccent = 0xFF2DD4BF;      // arcs, dots, frames, the wordmark's second half
inline constexpr QRgb kGain = 0xFF30D158;        // a delta that gains time, a green cell
inline constexpr QRgb kLoss = 0xFFE5484D;        // a delta that loses time
inline constexpr QRgb kAmber = 0xFFF5A623;
inline constexpr QRgb kPurple = 0xFFB25CFF;
inline constexpr QRgb kOutline = 0xFF000000;
}  // namespace overlay_colors

// The face a text is set in.
struct OverlayFont {
  QString family = kOverlayValueFamily;
  int weight = 700;
  std::optional<double> letterSpacing;  // pixels added after every glyph

  static OverlayFont value() { return {}; }
  static OverlayFont label(double size) { return {kOverlayLabelFamily, 600, 0.07 * size}; }
  static OverlayFont title(double size, double letterSpacingFraction = 0.04) {
    return {kOverlayLabelFamily, 700, letterSpacingFraction * size};
  }
};

// Where a text goes relative to its anchor and how it looks. `right` wins over `center`, `baseline` over
// `middle`; without either the anchor is the line's top left.
struct OverlayTextOptions {
  bool center = false;
  bool right = false;
  bool middle = false;
  bool baseline = false;
  bool outlined = false;
  double alpha = 1.0;
  std::optional<QColor> color;
};

class OverlayPaintContext {
 public:
  // The painter draws on a canvas of `size` logical pixels; the context turns on antialiasing.
  OverlayPaintContext(QPainter& painter, QSizeF size);

  QPainter& painter() const { return painter_; }
  QSizeF size() const { return size_; }
  QRectF canvasRect() const { return {QPointF(0, 0), size_}; }

  // min(W, H) × 16/9: the width of a 16:9 picture whose height is the canvas's shorter side.
  double scaleBasis() const { return scaleBasis_; }
  // That 16:9 picture: (scaleBasis, min(W, H)).
  QSizeF referenceFrame() const { return {scaleBasis_, shortSide()}; }

  QRectF rectOf(const SessionVideoLayoutWidget& widget) const;
  OverlayGaugeGeometry gaugeOf(const SessionVideoLayoutWidget& widget) const;

  // A widget's size against its kind's default rect on the reference frame (1 at the default on 16:9).
  double pillScale(const QRectF& rect) const;
  double currentCornerScale(const QRectF& rect) const;
  double introTitleScale(const QRectF& rect) const;
  double trackDateScale(const QRectF& rect, overlay_layouts::TrackDateOverlayStyle style) const;
  double stripScale(const QRectF& rect) const;
  double watermarkScale(const QRectF& rect) const;
  double heartRateGraphScale(const QRectF& rect) const;
  double inputTelemetryScale(const QRectF& rect) const;
  double lapTimeLogScale(const QRectF& rect) const;
  double gaugeScale(const OverlayGaugeGeometry& gauge) const;

  // One line of text at `size` pixels; returns its laid-out width. Nothing is drawn for an empty text or a
  // size that is not positive. Sizes beyond the canvas's longer side are taken as that side.
  double drawText(const QString& text, QPointF at, double size, const OverlayTextOptions& options = {},
                  const OverlayFont& font = OverlayFont::value()) const;
  double drawValue(const QString& text, QPointF at, double size, const OverlayTextOptions& options = {}) const;
  double drawLabel(const QString& text, QPointF at, double size, OverlayTextOptions options = {}) const;
  // Always centred vertically on `at`.
  double drawTitle(const QString& text, QPointF at, double size, bool outlined, bool center = false,
                   bool right = false, double letterSpacingFraction = 0.04) const;

  // The Qt font of a face at `size` pixels on this canvas's device (the size taken as drawText takes it).
  QFont fontAt(double size, const OverlayFont& font) const;
  double measure(const QString& text, double size, const OverlayFont& font = OverlayFont::value()) const;
  double measureLabel(const QString& text, double size) const;
  double measureTitle(const QString& text, double size, double letterSpacingFraction = 0.04) const;
  // The distance from the top of the text's line box to its alphabetic baseline.
  double baselineOffset(double size, const OverlayFont& font = OverlayFont::value()) const;
  // The height of a line box: ascent + descent + leading.
  double lineHeight(double size, const OverlayFont& font = OverlayFont::value()) const;

  // The widget's panel: a rounded rect in the panel colour at the background's opacity with a thin border;
  // nothing when the background is hidden. `defaultRadius` applies when the background names none.
  void fillBackground(const QRectF& rect, const OverlayWidgetBackground& background, double defaultRadius) const;
  // The same panel for a kind that draws it with its values on every frame: laid from an image drawRepeated
  // keeps, since the panel itself does not change from frame to frame.
  void fillRepeatedBackground(const QRectF& rect, const OverlayWidgetBackground& background,
                              double defaultRadius) const;

  // Fills a plain rect; nothing for an empty one.
  void fillRect(const QRectF& rect, const QColor& colour) const;

  // Runs `draw` so that what it paints appears at `opacity`: not at all at 0 or below, directly from 1 on,
  // otherwise through a layer the size of the rect grown by 0.01 × scaleBasis (within the canvas).
  void drawWithOpacity(const QRectF& rect, const std::function<void(const OverlayPaintContext&)>& draw,
                       double opacity) const;
  // drawWithOpacity's two steps, for a caller that keeps a layer whose content does not change and lays it at
  // other opacities: the layer of `rect` with `draw` painted into it (a null image when nothing of it is on
  // the canvas), and the layer laid at `opacity` (nothing at 0 or below).
  struct OpacityLayer {
    QPoint origin;
    QImage image;
  };
  OpacityLayer opacityLayer(const QRectF& rect, const std::function<void(const OverlayPaintContext&)>& draw) const;
  void drawOpacityLayer(const OpacityLayer& layer, double opacity) const;

  // Runs `draw`, which paints only inside `bounds`. On a raster canvas under at most a translation its result
  // is kept per thread as an image (at its fractional offset) and laid again while `key`, which must name
  // everything the drawing depends on besides where `bounds` lies, stays the same. For chrome that repeats
  // from frame to frame.
  void drawCached(const QString& key, const QRectF& bounds,
                  const std::function<void(const OverlayPaintContext&)>& draw) const;
  // drawCached for a part that a kind draws with its values on every frame at the same place: kept at the
  // bounds' exact fractional offset, so the image holds the pixels drawing there directly gives.
  void drawRepeated(const QString& key, const QRectF& bounds,
                    const std::function<void(const OverlayPaintContext&)>& draw) const;

  // Labelled metric texts: "label", U+001F, "value".
  static QString metricLabel(const QString& text);
  static QString metricValueOf(const QString& text);
  // ("124", "kph") for "124 kph": split at the last space when it stands at index 1 or later.
  static std::pair<QString, std::optional<QString>> splitValueUnitOf(const QString& text);
  // Green for a gain ("-…" but not "--"), red for a loss ("+…"), none otherwise.
  static std::optional<QColor> deltaColor(const QString& text);

  // A size shrunk so that a text `width` wide at `size` fits `maxWidth`.
  static double shrinkToFit(double size, double width, double maxWidth);

 private:
  double shortSide() const;
  double scaleAgainst(const QRectF& rect, double referenceWidth, double referenceHeight) const;
  // Against the kind's formula rect on the reference frame.
  double formulaScale(overlay_layouts::OverlayWidgetType type, const QRectF& rect) const;
  double clampSize(double size) const;
  void drawKept(const QString& key, const QRectF& bounds, const std::function<void(const OverlayPaintContext&)>& draw,
                bool exact) const;

  QPainter& painter_;
  QSizeF size_;
  double scaleBasis_;
};

// A palette colour at an opacity of 0…1.
QColor overlayColor(QRgb rgb, double alpha = 1.0);
// A frame's UTF-8 text for drawing.
inline QString overlayText(const std::string& text) { return QString::fromStdString(text); }

// QString to the UTF-16 view the ink tables read.
std::u16string_view utf16View(const QString& text);

QRectF toQRectF(const overlay_layouts::OverlayRect& rect);

// Whether the painter draws on a raster image under at most a translation. There a painter may lay shapes it
// rendered once (per thread, at a quarter-pixel offset) as images; other canvases get the shapes themselves.
bool drawsOnRasterWithoutScaling(const QPainter& painter);
// What of the device transform stays once the painter's transform is reset: its redirection, which for a
// widget is the widget's place on its window's backing store. An image laid at a device position after
// resetTransform() goes at that position less this offset.
QPoint painterRedirection(const QPainter& painter);
inline constexpr int kQuarterPixelSteps = 4;
// A device coordinate as whole pixels and quarter-pixel steps (0 to 3).
std::pair<int, int> quarterPixelSplit(double coordinate);

}  // namespace quorvane::video_overlay
