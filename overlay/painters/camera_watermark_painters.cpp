/*
 * Paints two widgets that need no frame data, a camera placeholder and the product wordmark. The
 * placeholder is built from back to front: box, border, camera glyph, then the caller's label
 * below the glyph. The wordmark is laid out once to learn its width, laid out again at a smaller
 * size if it is too wide, and then centred on its panel with the measures of the last layout.
 */
#include "overlay/painters/camera_watermark_painters.h"

#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QTextLayout>

#include <algorithm>

namespace quorvane::video_overlay {
namespace {

void drawCameraGlyph(QPainter& painter, const QRectF& rect, const QColor& color) {
  // The glyph is sized from the width alone and sits a little above the middle, leaving the lower
  // part to the label. A 200 × 100 rect gives a body 68 wide and about 49 high, centred 12 above
  // the middle.
  const double w = 0.34 * rect.width();
  const double h = 0.72 * w;
  if (!(w > 0)) return;
  const QPointF centre(rect.center().x(), rect.center().y() - 0.12 * rect.height());
  const QRectF body(centre.x() - w / 2, centre.y() - h / 2, w, h);

  QPen pen(color, std::max(1.0, 0.06 * w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(body, 0.18 * h, 0.18 * h);
  // An open path: the body's top edge serves as the base of the hump, so it is not stroked twice.
  QPainterPath hump;
  hump.moveTo(body.left() + 0.18 * w, body.top());
  hump.lineTo(body.left() + 0.28 * w, body.top() - 0.18 * h);
  hump.lineTo(body.left() + 0.46 * w, body.top() - 0.18 * h);
  hump.lineTo(body.left() + 0.56 * w, body.top());
  painter.drawPath(hump);
  painter.drawEllipse(QPointF(body.center().x(), body.center().y() + 0.04 * h), 0.26 * h, 0.26 * h);
  painter.restore();
}

// The wordmark in two colours on one line, laid out at `size`.
struct Wordmark {
  // QTextLayout cannot be copied, so a Wordmark is filled in place through a reference.
  QTextLayout layout;
  double width = 0;
  double height = 0;
};

void layOutWordmark(Wordmark& mark, const OverlayPaintContext& context, double size) {
  const QString first = QStringLiteral("QUOR");
  const QString second = QStringLiteral("VANE");
  const QFont font = context.fontAt(size, OverlayFont::title(size, 0.08));

  // Drops the line of an earlier pass, since the same mark may be laid out twice.
  mark.layout.clearLayout();
  mark.layout.setText(first + second);
  mark.layout.setFont(font);
  QTextCharFormat light;
  light.setForeground(QColor::fromRgba(overlay_colors::kValue));
  QTextCharFormat accent;
  accent.setForeground(QColor::fromRgba(overlay_colors::kAccent));
  // The ranges are start and length, here {0, 4} and {4, 4}; taking them from the two strings
  // keeps the colour change at the seam.
  mark.layout.setFormats({{0, static_cast<int>(first.size()), light},
                          {static_cast<int>(first.size()), static_cast<int>(second.size()), accent}});
  mark.layout.beginLayout();
  // No line width is set, so endLayout puts the whole text on this line. The width and height are
  // read only after that.
  QTextLine line = mark.layout.createLine();
  line.setPosition({0, 0});
  mark.layout.endLayout();
  mark.width = line.naturalTextWidth();
  mark.height = line.height();
}

}  // namespace

void CameraOverlayPainter::drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                      const QString& label) const {
  const QRectF rect = context.rectOf(widget);
  if (!(rect.width() > 0) || !(rect.height() > 0)) return;
  const double s = std::min(rect.width(), rect.height());
  const double radius = 0.06 * s;
  QColor fill = QColor::fromRgba(overlay_colors::kPanel);
  // A hidden background does not hide the placeholder: it is filled at 0.35, as it is for an
  // opacity that is not finite.
  const double opacity = widget.background.visible && std::isfinite(widget.background.opacity)
                             ? std::clamp(widget.background.opacity, 0.0, 1.0)
                             : 0.35;
  fill.setAlphaF(static_cast<float>(opacity));

  QPainter& painter = context.painter();
  QPainterPath box;
  box.addRoundedRect(rect, radius, radius);
  painter.save();
  painter.fillPath(box, fill);
  painter.strokePath(box, QPen(QColor::fromRgba(overlay_colors::kAccent), std::max(1.0, 0.012 * s)));
  painter.restore();

  drawCameraGlyph(painter, rect, QColor::fromRgba(overlay_colors::kLabel));

  OverlayTextOptions options;
  options.center = true;
  options.middle = true;
  options.outlined = true;
  options.color = QColor::fromRgba(overlay_colors::kValue);
  context.drawLabel(label, {rect.center().x(), rect.center().y() + 0.22 * rect.height()}, std::max(8.0, 0.13 * s),
                    options);
}

void WatermarkOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                         const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  OverlayWidgetBackground background = widget.background;
  // A background left at its defaults gets this panel instead; one that was changed keeps its
  // settings and borrows just the radius of 0.16 if it has none.
  if (background.isDefault()) background = {true, 0.58, 0.16};
  context.fillBackground(rect, background,
                         background.cornerRadius.value_or(0.16) * std::min(rect.width(), rect.height()));

  const double size = 0.014 * context.scaleBasis() * context.watermarkScale(rect);
  if (!(size > 0)) return;
  Wordmark mark;
  layOutWordmark(mark, context, size);
  const double room = 0.82 * rect.width();
  // Text width follows the font size closely, so one correction is enough: 200 wide in a room of
  // 164 is laid out again at 0.82 of the size.
  if (mark.width > room && mark.width > 0) layOutWordmark(mark, context, size * room / mark.width);
  mark.layout.draw(&context.painter(), {rect.left() + (rect.width() - mark.width) / 2,
                                        rect.top() + (rect.height() - mark.height) / 2});
}

}  // namespace quorvane::video_overlay
