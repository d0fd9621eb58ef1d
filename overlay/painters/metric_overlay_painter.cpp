/*
 * Draws text readouts from a frame: a single value in one box, or several side by side in equal
 * cells. A text comes from overlayMetricText or, for a single readout, possibly from the recorded
 * channels, and may hold label and value in one string that metricLabel and metricValueOf take
 * apart. Nothing is kept between calls. The chrome methods look only at the widget, so a panel is
 * painted even when the frame has no text for it, and they have to run before the values that go
 * on top.
 */
#include "overlay/painters/metric_overlay_painter.h"

#include <algorithm>

namespace quorvane::video_overlay {

using overlay_layouts::MetricReadoutSizing;
using overlay_layouts::OverlayInk;
using overlay_layouts::OverlayMetric;

// Without a default case, a compiler that warns about unhandled enumerators can point out a newly
// added metric. The return after the switch covers values outside the enumeration.
std::optional<std::string> overlayMetricText(const SessionVideoOverlayFrame& frame, OverlayMetric metric) {
  switch (metric) {
    case OverlayMetric::speed: return frame.speed;
    case OverlayMetric::revs: return frame.revs;
    case OverlayMetric::gear: return frame.gear;
    case OverlayMetric::heartRate: return frame.heartRate;
    case OverlayMetric::throttle: return frame.throttle;
    case OverlayMetric::brake: return frame.brake;
    case OverlayMetric::gForce: return frame.gForce;
    case OverlayMetric::lap: return frame.lap;
    case OverlayMetric::lapTime: return frame.lapTime;
    case OverlayMetric::delta: return frame.delta;
    // An export frame without a session best carries the empty text: nothing to show, like an absent text.
    case OverlayMetric::sessionBestLap:
      if (frame.sessionBestLap.empty()) return std::nullopt;
      return frame.sessionBestLap;
    case OverlayMetric::allTimeBestLap: return frame.allTimeBestLap;
  }
  return std::nullopt;
}

namespace {

// A widget with a channel id shows that channel or nothing: when the frame lacks it, the result is
// none and not the widget's metric. The first entry with the id wins.
std::optional<QString> readoutTextOf(const SessionVideoLayoutWidget& widget, const SessionVideoOverlayFrame& frame) {
  if (widget.channelId) {
    for (const auto& [id, text] : frame.channelValues) {
      if (id == *widget.channelId) return QString::fromStdString(text);
    }
    return std::nullopt;
  }
  if (auto text = overlayMetricText(frame, widget.metric)) return QString::fromStdString(*text);
  return std::nullopt;
}

// Sizes and positions are proportions of the box. Label and value are each shrunk separately when
// wider than 0.9 of the box, so a long value leaves the label's size alone.
void drawScaledReadout(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                       const QString& text, const QString& value, const std::optional<QColor>& color) {
  const QRectF rect = context.rectOf(widget);
  const QSizeF ref = context.referenceFrame();
  // The smaller ratio wins, so the text suits both directions. For a 1920 x 1080 reference frame
  // the default box is 245.76 x 108, and a box of 491.52 x 108 gives min(2, 1) = 1. An empty
  // reference frame gives 0, at which drawText draws nothing.
  const double k = ref.width() > 0 && ref.height() > 0
                       ? std::min(rect.width() / (0.128 * ref.width()), rect.height() / (0.1 * ref.height()))
                       : 0.0;
  const double B = context.scaleBasis();
  const double maxWidth = 0.9 * rect.width();
  const double x = rect.center().x();
  const bool outlined = !widget.background.visible;

  if (widget.showLabel) {
    const QString label = OverlayPaintContext::metricLabel(text).toUpper();
    double size = 0.014 * B * k;
    size = OverlayPaintContext::shrinkToFit(size, context.measureLabel(label, size), maxWidth);
    OverlayTextOptions options;
    options.center = true;
    options.outlined = outlined;
    context.drawLabel(label, {x, rect.top() + 0.05 * rect.height()}, size, options);
  }
  double size = 0.022 * B * k;
  size = OverlayPaintContext::shrinkToFit(size, context.measure(value, size), maxWidth);
  OverlayTextOptions options;
  options.center = true;
  options.outlined = outlined;
  options.color = color;
  if (widget.showLabel) {
    // With neither middle nor baseline set, y is the top of the line box, so a shrunk value keeps
    // its top and ends higher.
    context.drawValue(value, {x, rect.top() + 0.42 * rect.height()}, size, options);
  } else {
    options.middle = true;
    context.drawValue(value, {x, rect.center().y()}, size, options);
  }
}

// Places each line by its baseline. A text is measured at the layout's size and shrunk in
// proportion if too wide; fitMetricReadoutLine then takes both sizes with the ink of the actual
// text and returns the baseline and size to draw at.
void drawFittedReadout(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                       const QString& text, const QString& value, const std::optional<QColor>& color) {
  const QRectF rect = context.rectOf(widget);
  const OverlayInk inkClass = overlay_layouts::metricReadoutReferenceInk(widget);
  const auto layout = overlay_layouts::metricReadoutLayout({rect.left(), rect.top(), rect.width(), rect.height()},
                                                           widget.background.visible, widget.showLabel, inkClass);
  const bool outlined = !widget.background.visible;
  const double x = rect.center().x();

  // Both are needed to place the label; a layout lacking either leaves the value alone in the box.
  if (layout.labelSize && layout.labelCenterY) {
    const QString label = OverlayPaintContext::metricLabel(text).toUpper();
    // At size 40, a label measuring 300 px against a maxWidth of 240 comes down to 40 * 240 / 300
    // = 32.
    const double shrunk =
        OverlayPaintContext::shrinkToFit(*layout.labelSize, context.measureLabel(label, *layout.labelSize),
                                         layout.maxWidth);
    const auto [baseline, size] = overlay_layouts::fitMetricReadoutLine(
        {0.7, 0.0}, overlay_layouts::overlayLabelTextInk(utf16View(label)), *layout.labelCenterY, *layout.labelSize,
        shrunk);
    OverlayTextOptions options;
    options.center = true;
    // The y passed below is a baseline. Without this flag drawText would take it for the top of
    // the line box and set the text lower.
    options.baseline = true;
    options.outlined = outlined;
    context.drawLabel(label, {x, baseline}, size, options);
  }
  const double shrunk = OverlayPaintContext::shrinkToFit(layout.valueSize, context.measure(value, layout.valueSize),
                                                         layout.maxWidth);
  const auto [baseline, size] = overlay_layouts::fitMetricReadoutLine(
      layout.ink, overlay_layouts::overlayValueTextInk(utf16View(value)), layout.valueCenterY, layout.valueSize,
      shrunk);
  OverlayTextOptions options;
  options.center = true;
  options.baseline = true;
  options.outlined = outlined;
  options.color = color;
  context.drawValue(value, {x, baseline}, size, options);
}

}  // namespace

void MetricOverlayPainter::drawMetricValueChrome(const OverlayPaintContext& context,
                                                 const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  context.fillBackground(rect, widget.background, 0.08 * std::min(rect.width(), rect.height()));
}

void MetricOverlayPainter::drawMetricValueValues(const OverlayPaintContext& context,
                                                 const SessionVideoLayoutWidget& widget,
                                                 const SessionVideoOverlayFrame& frame) const {
  const std::optional<QString> text = readoutTextOf(widget, frame);
  if (!text) return;
  const QString value = OverlayPaintContext::metricValueOf(*text);
  // A channel readout ignores the widget's metric, so its text isn't coloured as a delta even if
  // that metric is set to delta.
  const std::optional<QColor> color = !widget.channelId && widget.metric == OverlayMetric::delta
                                          ? OverlayPaintContext::deltaColor(value)
                                          : std::nullopt;
  if (widget.metricReadoutSizing == MetricReadoutSizing::fitted) {
    drawFittedReadout(context, widget, *text, value, color);
  } else {
    drawScaledReadout(context, widget, *text, value, color);
  }
}

void MetricOverlayPainter::drawStripChrome(const OverlayPaintContext& context,
                                           const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  context.fillBackground(rect, widget.background, 0.021875 * rect.width());
}

void MetricOverlayPainter::drawStripValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                           const SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  const double k = context.stripScale(rect);
  const double B = context.scaleBasis();

  struct Item {
    OverlayMetric metric;
    QString text;
  };
  // Metrics without a text are dropped before the width is divided, so the others close up and
  // widen. With one of four missing, a 600 px strip has 200 px cells centred at 100, 300 and 500.
  std::vector<Item> items;
  for (OverlayMetric metric : widget.metrics) {
    if (auto text = overlayMetricText(frame, metric)) items.push_back({metric, QString::fromStdString(*text)});
  }
  // The minimum of 1 avoids a division by zero when no metric has a text.
  const double cell = rect.width() / static_cast<double>(std::max<std::size_t>(items.size(), 1));
  const double maxWidth = 0.92 * cell;
  const double labelSize = 0.014 * B * k;
  const double valueSize = 0.022 * B * k;

  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const double x = rect.left() + static_cast<double>(i) * cell + cell / 2;
    if (widget.showLabel) {
      const QString label = OverlayPaintContext::metricLabel(item.text).toUpper();
      // Each cell shrinks from the common size separately, so one long label doesn't make its
      // neighbours smaller.
      const double size =
          OverlayPaintContext::shrinkToFit(labelSize, context.measureLabel(label, labelSize), maxWidth);
      OverlayTextOptions options;
      options.center = true;
      options.color = QColor::fromRgba(overlay_colors::kLabel);
      context.drawText(label, {x, rect.top() + 0.175 * rect.height()}, size, options, OverlayFont::label(size));
    }
    const QString value = OverlayPaintContext::metricValueOf(item.text);
    const double size = OverlayPaintContext::shrinkToFit(valueSize, context.measure(value, valueSize), maxWidth);
    OverlayTextOptions options;
    options.center = true;
    if (item.metric == OverlayMetric::delta) options.color = OverlayPaintContext::deltaColor(value);
    if (widget.showLabel) {
      // Lowers a shrunk value by what its size lost, so top plus size is the same in every cell:
      // 40 shrunk to 30 starts 10 px lower. Its foot stays near its neighbours' and doesn't ride
      // up.
      context.drawValue(value, {x, rect.top() + 0.45 * rect.height() + (valueSize - size)}, size, options);
    } else {
      options.middle = true;
      context.drawValue(value, {x, rect.center().y()}, size, options);
    }
  }
}

}  // namespace quorvane::video_overlay
