/*
 * Paints the timing pill, the current-corner readout, the g-force gauge and the speed gauge. The
 * frame's texts are split into label, value and unit by OverlayPaintContext, and sizes follow its
 * scale basis and a scale per widget. The gauges hand their panel, rings and ticks to drawCached
 * under a key and draw the dot, arc and numbers directly. Both passes of a gauge start from
 * gaugeMeasuresOf, and both passes of the speed gauge ask dialScaleFor, so the moving parts line
 * up with the dial.
 */
#include "overlay/painters/gauge_pill_painters.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::video_overlay {
namespace {

void strokeCircle(QPainter& painter, QPointF centre, double radius, const QPen& pen) {
  if (!(radius > 0)) return;
  painter.save();
  painter.setPen(pen);
  // Without this, a brush already set on the painter would fill the circle and cover what lies
  // inside.
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

QRectF gaugeSquare(const OverlayGaugeGeometry& gauge, double halfSide) {
  return {gauge.centerX - halfSide, gauge.centerY - halfSide, 2 * halfSide, 2 * halfSide};
}

// A point on the dial circle at `degrees` clockwise from the positive x axis (y pointing down).
QPointF onCircle(const OverlayGaugeGeometry& gauge, double radius, double degrees) {
  // At 135 degrees with a radius of 100 the point lies about 70.7 left of the centre and 70.7
  // below it, the lower left of the dial.
  const double radians = degrees * std::numbers::pi / 180.0;
  return {gauge.centerX + radius * std::cos(radians), gauge.centerY + radius * std::sin(radians)};
}

// A gauge's circle with its radius R, scale g and the scale basis B; none for a circle with no size.
struct GaugeMeasures {
  OverlayGaugeGeometry gauge;
  double R;
  double g;
  double B;
};

std::optional<GaugeMeasures> gaugeMeasuresOf(const OverlayPaintContext& context,
                                             const SessionVideoLayoutWidget& widget) {
  const OverlayGaugeGeometry gauge = context.gaugeOf(widget);
  // The gauge painters return at once on an empty result, so the drawing code can count on a
  // positive radius; NaN is refused too.
  if (!(gauge.radius > 0)) return std::nullopt;
  return GaugeMeasures{gauge, gauge.radius, context.gaugeScale(gauge), context.scaleBasis()};
}

// What a gauge's chrome depends on besides its place: its measures and its panel.
QString gaugeChromeKey(const QString& kind, const GaugeMeasures& m, const OverlayWidgetBackground& background) {
  // Seventeen significant digits tell any two different doubles apart, so a small change of size
  // gives a new key. A missing corner radius is written as -1. Whatever else the chrome comes to
  // depend on has to join the key, as the dial scale does for the speed gauge.
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
      .arg(kind)
      .arg(m.R, 0, 'g', 17)
      .arg(m.g, 0, 'g', 17)
      .arg(m.B, 0, 'g', 17)
      .arg(background.visible)
      .arg(background.opacity, 0, 'g', 17)
      .arg(background.cornerRadius ? *background.cornerRadius : -1.0, 0, 'g', 17);
}

QString speedOf(const SessionVideoOverlayFrame& frame) { return OverlayPaintContext::metricValueOf(overlayText(frame.speed)); }

}  // namespace

// Timing pill.

void TimingPillOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                          const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  // A radius of half the height gives the pill its semicircular ends.
  context.fillBackground(rect, widget.background, rect.height() / 2);
}

void TimingPillOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                          const SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  // With B = 1000 and k = 1 the inset is 35 and the text size 26.
  const double B = context.scaleBasis();
  const double k = context.pillScale(rect);
  const double inset = 0.035 * B * k;
  const double size = 0.026 * B * k;
  const double y = rect.center().y();
  OverlayTextOptions middle;
  middle.middle = true;

  const QString lap = overlayText(frame.lap);
  // The label has to be drawn before its value, because the width it returns is the value's
  // offset. The trailing space is part of that width and makes the gap between them.
  const double lapLabelWidth = context.drawLabel(OverlayPaintContext::metricLabel(lap).toUpper() + QLatin1Char(' '),
                                                 {rect.left() + inset, y}, size, middle);
  context.drawValue(OverlayPaintContext::metricValueOf(lap), {rect.left() + inset + lapLabelWidth, y}, size, middle);

  const QString delta = overlayText(frame.delta);
  // The delta starts from the pill's centre, so it does not move when the lap text changes length.
  const double deltaLabelWidth = context.drawLabel(
      OverlayPaintContext::metricLabel(delta).toUpper() + QLatin1Char(' '), {rect.center().x() + inset, y}, size,
      middle);
  const QString deltaValue = OverlayPaintContext::metricValueOf(delta);
  OverlayTextOptions deltaOptions = middle;
  deltaOptions.color = OverlayPaintContext::deltaColor(deltaValue);
  context.drawValue(deltaValue, {rect.center().x() + inset + deltaLabelWidth, y}, size, deltaOptions);
}

// Current corner.

void CurrentCornerOverlayPainter::drawValues(const OverlayPaintContext& context,
                                             const SessionVideoLayoutWidget& widget,
                                             const SessionVideoOverlayFrame& frame) const {
  // This widget paints its panel here, not in a chrome pass, so without a corner the panel is
  // absent as well.
  if (!frame.corner) return;
  const QString corner = overlayText(*frame.corner);
  const QString label = OverlayPaintContext::metricLabel(corner);
  const QString value = OverlayPaintContext::metricValueOf(corner);
  const QRectF rect = context.rectOf(widget);
  const double u = context.scaleBasis() * context.currentCornerScale(rect);
  const bool outlined = !widget.background.visible;

  const double inset = 0.0104 * u;
  const double available = std::max(rect.width() - 2 * inset, 0.0);
  double labelSize = 0.0104 * u;
  // Label and value are fitted to the width separately, so a long label does not shrink the value.
  labelSize = OverlayPaintContext::shrinkToFit(labelSize, context.measureLabel(label, labelSize), available);
  double valueSize = 0.0167 * u;
  valueSize = OverlayPaintContext::shrinkToFit(valueSize, context.measure(value, valueSize), available);

  const double gap = 0.0031 * u;
  // A line takes 1.2 times its text size. With u = 1000 and nothing shrunk, the content is 12.48 +
  // 3.1 + 20.04 = 35.62 high; a rect 40 high offers 40 - 10.4 = 29.6, so f is about 0.83.
  const double content = 1.2 * labelSize + gap + 1.2 * valueSize;
  const double availableHeight = rect.height() - 2 * 0.0052 * u;
  // Only ever shrinks: content that fits keeps a factor of 1, and a rect lower than its margins
  // gives 0.
  const double f = content > availableHeight && content > 0 ? std::max(availableHeight, 0.0) / content : 1.0;

  context.fillRepeatedBackground(rect, widget.background, 0.12 * std::min(rect.width(), rect.height()));

  // Centres the scaled block vertically. Text is placed by its middle, hence the half line heights
  // in the two calls below.
  const double top = rect.top() + (rect.height() - content * f) / 2;
  OverlayTextOptions options;
  options.middle = true;
  options.outlined = outlined;
  context.drawLabel(label, {rect.left() + inset, top + 1.2 * labelSize * f / 2}, labelSize * f, options);
  context.drawValue(value, {rect.left() + inset, top + 1.2 * labelSize * f + gap * f + 1.2 * valueSize * f / 2},
                    valueSize * f, options);
}

// G-force gauge.

void GForceOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                      const SessionVideoLayoutWidget& widget) const {
  const auto measures = gaugeMeasuresOf(context, widget);
  if (!measures) return;
  const auto [gauge, R, g, B] = *measures;
  const QRectF square = gaugeSquare(gauge, 1.1 * R);
  // The lambda refers to locals such as `square` by reference, so it must run before this method
  // returns. The measures are captured as copies by name because they are structured bindings. The
  // margin of 0.01 B leaves room around the panel's edge.
  context.drawCached(gaugeChromeKey(QStringLiteral("g-force"), *measures, widget.background),
                     square.adjusted(-0.01 * B, -0.01 * B, 0.01 * B, 0.01 * B),
                     [&, gauge = gauge, R = R, g = g, B = B](const OverlayPaintContext& layer) {
    // Everything inside has to go through `layer` and its painter, not through `context`, or it
    // would miss the surface drawCached provides.
    const QPointF centre(gauge.centerX, gauge.centerY);
    QPainter& painter = layer.painter();
    layer.fillBackground(square, widget.background, 1.1 * R);
    // The pen is centred on the circle, so this ring covers 0.89 R to 0.95 R and the cross lines
    // below end in the middle of it.
    strokeCircle(painter, centre, 0.92 * R, QPen(overlayColor(overlay_colors::kLabel, 0.55), 0.06 * R));
    const QPen inner(overlayColor(overlay_colors::kLabel, 0.3), 0.018 * R);
    strokeCircle(painter, centre, 0.61 * R, inner);
    strokeCircle(painter, centre, 0.31 * R, inner);

    painter.save();
    painter.setPen(QPen(overlayColor(overlay_colors::kLabel, 0.35), 0.0012 * B * g));
    painter.drawLine(QPointF(centre.x() - 0.92 * R, centre.y()), QPointF(centre.x() + 0.92 * R, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - 0.92 * R), QPointF(centre.x(), centre.y() + 0.92 * R));
    painter.restore();
  });
}

void GForceOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                      const SessionVideoOverlayFrame& frame) const {
  const auto measures = gaugeMeasuresOf(context, widget);
  if (!measures) return;
  const auto [gauge, R, g, B] = *measures;
  // A missing or non-finite reading counts as 0 and leaves the dot centred on that axis; others
  // are limited to ±2.
  auto clampG = [](const std::optional<double>& v) {
    return v && std::isfinite(*v) ? std::clamp(*v, -2.0, 2.0) : 0.0;
  };
  // The axes are crossed on purpose of the drawing: gForceY moves the dot sideways and gForceX up
  // and down.
  const double x = clampG(frame.gForceY);
  const double y = clampG(frame.gForceX);
  // A full reading of 2 moves the dot by 0.8 R. With gForceY = 1 it goes 0.4 R to the left, and
  // with gForceX = 2 it goes 0.8 R down.
  const QPointF dot(gauge.centerX - x / 2 * 0.8 * R, gauge.centerY + y / 2 * 0.8 * R);
  const double dotRadius = 0.009 * B * g;
  QPainter& painter = context.painter();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(overlay_colors::kAccent));
  painter.drawEllipse(dot, dotRadius, dotRadius);
  painter.restore();

  OverlayTextOptions options;
  options.center = true;
  context.drawValue(OverlayPaintContext::metricValueOf(overlayText(frame.gForce)),
                    {gauge.centerX + 0.8 * R, gauge.centerY - 1.08 * R}, 0.011 * B * g, options);
}

// Speed gauge.

SpeedDialScale SpeedGaugeOverlayPainter::dialScaleFor(const std::optional<QString>& unit) const {
  // The unit must match exactly, case included. Any other unit, or none, gets the 120 dial with
  // steps of 20.
  const bool metric = unit && (*unit == QStringLiteral("kph") || *unit == QStringLiteral("km/h"));
  double maximum = metric ? 200 : 120;
  double step = metric ? 40 : 20;
  // The export painter's rule: any maximum above 1,000 (also an infinite one) counts as 1,000.
  if (maxDisplaySpeed_ && !std::isnan(*maxDisplaySpeed_)) {
    // The configured speed can only raise the default maximum, up to 1000. The cap also keeps an
    // infinite value out of the loop below, which would not end with it.
    maximum = *maxDisplaySpeed_ > 1000.0 ? 1000.0 : std::max(maximum, *maxDisplaySpeed_);
  }
  // Rounds the maximum up to a whole step, then doubles the step until at most seven intervals
  // remain. A metric maximum of 330 first gives 360 with nine steps of 40, then 400 with five
  // steps of 80.
  double dial = std::ceil(maximum / step) * step;
  while (dial / step > 7) {
    step *= 2;
    dial = std::ceil(maximum / step) * step;
  }
  return {dial, step};
}

void SpeedGaugeOverlayPainter::drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                          const SessionVideoOverlayFrame* frame) const {
  const auto measures = gaugeMeasuresOf(context, widget);
  if (!measures) return;
  const auto [gauge, R, g, B] = *measures;
  std::optional<QString> unit;
  // The unit comes from the frame's speed text; with a null frame the dial falls back to the scale
  // for no unit.
  if (frame) unit = OverlayPaintContext::splitValueUnitOf(speedOf(*frame)).second;
  const SpeedDialScale dial = dialScaleFor(unit);
  const QRectF square = gaugeSquare(gauge, 1.1 * R);
  // The ticks and their numbers depend on the dial scale, so it is added to the key; a change of
  // unit must not bring back the old dial.
  const QString key = gaugeChromeKey(QStringLiteral("speed"), *measures, widget.background) +
                      QStringLiteral("|%1|%2").arg(dial.maximum, 0, 'g', 17).arg(dial.step, 0, 'g', 17);
  context.drawCached(key, square.adjusted(-0.01 * B, -0.01 * B, 0.01 * B, 0.01 * B),
                     [&, gauge = gauge, R = R, g = g, B = B](const OverlayPaintContext& layer) {
    QPainter& painter = layer.painter();
    layer.fillBackground(square, widget.background, 1.1 * R);
    strokeCircle(painter, {gauge.centerX, gauge.centerY}, 0.92 * R,
                 QPen(overlayColor(overlay_colors::kLabel, 0.55), 0.06 * R));
    // The dial sweeps 270 degrees clockwise from the lower left. On a 200 dial, 0 is at 135, 100
    // at 270, which is the top, and 200 at 405, the lower right.
    auto angleOf = [&](double v) { return std::clamp(v / dial.maximum, 0.0, 1.0) * 270.0 + 135.0; };

    QPen major(QColor::fromRgba(overlay_colors::kLabel), 0.022 * R, Qt::SolidLine, Qt::RoundCap);
    QPen minor(overlayColor(overlay_colors::kLabel, 0.5), 0.013 * R, Qt::SolidLine, Qt::RoundCap);
    OverlayTextOptions tickText;
    tickText.center = true;
    tickText.middle = true;
    tickText.color = QColor::fromRgba(overlay_colors::kLabel);
    // Seven is the interval limit set in dialScaleFor, so both ends of the dial get a tick: a 200
    // dial with steps of 40 has six.
    for (int i = 0; i <= 7 && i * dial.step <= dial.maximum; ++i) {
      const double v = i * dial.step;
      const double angle = angleOf(v);
      painter.save();
      painter.setPen(major);
      painter.drawLine(onCircle(gauge, 0.64 * R, angle), onCircle(gauge, 0.74 * R, angle));
      painter.restore();
      layer.drawValue(QString::number(static_cast<long long>(std::llround(v))), onCircle(gauge, 0.5 * R, angle),
                      0.009 * B * g, tickText);
      // A minor tick goes halfway to the next major one, at 20 between 0 and 40, so there is none
      // after the last.
      if (v + dial.step <= dial.maximum) {
        const double half = angleOf(v + dial.step / 2);
        painter.save();
        painter.setPen(minor);
        painter.drawLine(onCircle(gauge, 0.68 * R, half), onCircle(gauge, 0.74 * R, half));
        painter.restore();
      }
    }
  });
}

void SpeedGaugeOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                          const SessionVideoOverlayFrame& frame) const {
  const auto measures = gaugeMeasuresOf(context, widget);
  if (!measures) return;
  const auto [gauge, R, g, B] = *measures;
  const auto [number, unit] = OverlayPaintContext::splitValueUnitOf(speedOf(frame));
  // Uses the same unit as the chrome does for this frame, so the arc is measured against the scale
  // the ticks show.
  const SpeedDialScale dial = dialScaleFor(unit);

  bool parsed = false;
  const double speed = number.trimmed().toDouble(&parsed);
  // Text that is not a finite number draws no arc, yet it is still written in the middle of the
  // dial below.
  if (parsed && std::isfinite(speed)) {
    const double f = std::clamp(speed / dial.maximum, 0.0, 1.0);
    // Speeds of zero or less leave the arc out; those beyond the dial fill it.
    if (f > 0) {
      // With its pen of 0.1 R the arc covers 0.77 R to 0.87 R, between the tick ends at 0.74 R and
      // the ring's inner edge at 0.89 R.
      const double r = 0.82 * R;
      QPainterPath arc;
      const QRectF box(gauge.centerX - r, gauge.centerY - r, 2 * r, 2 * r);
      // Qt counts angles anticlockwise with y up: 135° clockwise on screen is -135° there.
      arc.arcMoveTo(box, -135.0);
      // A negative sweep runs clockwise in Qt. Speed 100 on a 200 dial sweeps -135 degrees from
      // the start and ends at the top, where angleOf puts the 100 mark.
      arc.arcTo(box, -135.0, -f * 270.0);
      QPainter& painter = context.painter();
      painter.save();
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(QColor::fromRgba(overlay_colors::kAccent), 0.1 * R, Qt::SolidLine, Qt::RoundCap));
      painter.drawPath(arc);
      painter.restore();
    }
  }

  OverlayTextOptions centred;
  centred.center = true;
  centred.middle = true;
  context.drawValue(number, {gauge.centerX, gauge.centerY + 0.04 * R}, 0.015 * B * g, centred);
  if (unit) {
    const QString text = unit->toUpper();
    double size = 0.008 * B * g;
    // A long unit is shrunk to stay within 0.31 R.
    size = OverlayPaintContext::shrinkToFit(size, context.measureLabel(text, size), 0.31 * R);
    context.drawLabel(text, {gauge.centerX, gauge.centerY + 0.42 * R}, size, centred);
  }
}

}  // namespace quorvane::video_overlay
