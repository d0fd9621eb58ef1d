/*
 * Paints the brake and throttle widget: a scrolling trace of both channels, a bar with a number
 * for each, and a dial with speed and optional gear. InputTracePathBuilder turns one channel's
 * samples, given in time order, into a path that is broken at long gaps. channelPath feeds it the
 * stored trace and then the frame's live value, and drawValues strokes the result for each
 * channel. drawChrome paints the background, label and trace bed, using the same traceRectOf as
 * the trace itself.
 */
#include "overlay/painters/input_telemetry_overlay_painter.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "overlay/painters/time_ordered_search.h"
#include "overlay/painters/trace_stroke.h"

namespace quorvane::video_overlay {

namespace {

constexpr QRgb kInputBrake = 0xFFE5484D;
constexpr QRgb kInputThrottle = 0xFF30D158;
constexpr QRgb kInputDial = 0xFF2DD4BF;
constexpr QRgb kInputTraceFill = 0x14E8EDF2;
constexpr QRgb kInputTrack = 0x33E8EDF2;

std::int64_t inputTimeOf(const SessionVideoInputTracePoint& point) { return point.elapsedMs; }

// std::clamp needs its lower bound not above the upper, so the rectangle must not be inverted.
QPointF clampedInto(QPointF p, const QRectF& r) {
  return {std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom())};
}

std::optional<double> inputValueOf(const SessionVideoInputTracePoint& point, InputTelemetryOverlayPainter::Channel channel) {
  return channel == InputTelemetryOverlayPainter::Channel::brake ? point.brakePercent : point.throttlePercent;
}

}  // namespace

// A missing or non-finite value only marks a gap; the run is cut when the next value arrives, and
// only if too much time has passed since the last one. Two distant values with no missing sample
// between them therefore stay joined.
void InputTracePathBuilder::addSample(std::int64_t timeMs, std::optional<double> value,
                                      std::optional<std::int64_t> readAtMs) {
  if (!value || !std::isfinite(*value)) {
    sawGap_ = true;
    return;
  }
  // A value carried in from before the window is drawn at the window's edge, but its gap is
  // measured from the time it was really read.
  const std::int64_t readMs = readAtMs.value_or(timeMs);
  if (sawGap_ && lastReadMs_ && readMs - *lastReadMs_ > kMaxBridgedGapMs) flushRun();
  sawGap_ = false;
  lastReadMs_ = readMs;
  const double x = rect_.left() + static_cast<double>(timeMs - windowStart_) / kWindowMs * rect_.width();
  // Zero lies on the bottom edge and 100 on the top: 25 in a rectangle 200 high sits 50 above the
  // bottom. Values outside 0 to 100 are held at the edges.
  const double y = rect_.bottom() - std::clamp(*value, 0.0, 100.0) / 100.0 * rect_.height();
  run_.emplace_back(x, y);
}

// Appends the collected run to path_ as a subpath of its own. The swap empties run_ first, so the
// next sample starts a new run, and flushing with nothing collected changes nothing.
void InputTracePathBuilder::flushRun() {
  std::vector<QPointF> p;
  p.swap(run_);
  if (p.empty()) return;
  path_.moveTo(p.front());
  const std::size_t n = p.size();
  // A run whose points all coincide (a lone value, or one read again as the live point) is a dot under round
  // caps: Qt drops a segment of no length, so one a hundredth of a pixel long.
  if (std::all_of(p.begin(), p.end(), [&](const QPointF& q) { return q == p.front(); })) {
    path_.lineTo(p.front() + QPointF(0.01, 0));
  } else if (n == 2) {
    path_.lineTo(p[1]);
  } else {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const QPointF& before = p[i == 0 ? 0 : i - 1];
      const QPointF& after = p[std::min(i + 2, n - 1)];
      // A cubic stays within the hull of its four points, so clamping the control points keeps the
      // curve inside the rectangle. Unclamped, it could swing past the edge where a pedal goes
      // from a ramp to a steady 0 or 100.
      path_.cubicTo(clampedInto(p[i] + (p[i + 1] - before) / 6, rect_),
                    clampedInto(p[i + 1] - (after - p[i]) / 6, rect_), p[i + 1]);
    }
  }
}

// The last run is still pending when the samples end, so without this flush it would be lost.
QPainterPath InputTracePathBuilder::build() {
  flushRun();
  return path_;
}

// A null trace becomes an empty one, so channelPath can dereference trace_ unchecked.
InputTelemetryOverlayPainter::InputTelemetryOverlayPainter(std::shared_ptr<const OverlayInputTrace> trace,
                                                           OverlayTraceClock clock, QString label)
    : trace_(trace ? std::move(trace) : std::make_shared<const OverlayInputTrace>()),
      clock_(clock),
      label_(std::move(label)) {}

// In a widget 1000 wide at left 0 the trace spans 100 to 585, leaving the strip on the left for
// the label. The brake bar starts at 622.5 and the throttle bar at 692.5, with the dial centred at
// 875.
QRectF InputTelemetryOverlayPainter::traceRectOf(const QRectF& r) {
  return QRectF(QPointF(r.left() + 0.1 * r.width(), r.top() + 0.08 * r.height()),
                QPointF(r.left() + 0.585 * r.width(), r.top() + 0.92 * r.height()));
}

QPainterPath InputTelemetryOverlayPainter::channelPath(const QRectF& traceRect, std::int64_t t, Channel channel,
                                                       std::optional<double> current) const {
  const std::int64_t windowStart = t - InputTracePathBuilder::kWindowMs;
  InputTracePathBuilder builder(windowStart, traceRect);
  const auto& points = *trace_;
  const std::size_t first = firstIndexAtOrAfter(points, windowStart, inputTimeOf);
  // The last point before the window supplies the value at its left edge, so the trace does not
  // start only at the first point inside. This also holds when the whole trace is older than the
  // window and first equals the size.
  if (first >= 1 && first <= points.size()) {
    const auto& before = points[first - 1];
    builder.addSample(windowStart, inputValueOf(before, channel), before.elapsedMs);
  }
  for (std::size_t i = first; i < points.size() && points[i].elapsedMs <= t; ++i) {
    builder.addSample(points[i].elapsedMs, inputValueOf(points[i], channel));
  }
  // Ends the trace at the right edge with the frame's own value. If that is missing, the path
  // simply stops at the last stored sample.
  builder.addSample(t, current);
  return builder.build();
}

void InputTelemetryOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                              const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  const double s = context.inputTelemetryScale(rect);
  const double b = context.scaleBasis();
  context.fillBackground(rect, widget.background, 0.08 * std::min(rect.width(), rect.height()));
  QPainter& painter = context.painter();
  if (widget.showLabel && !label_.isEmpty()) {
    painter.save();
    // Moves the origin to the label's centre before turning, so the text can be drawn at (0, 0)
    // and reads from bottom to top. The restore keeps the rotation away from the trace bed.
    painter.translate(rect.left() + 0.045 * rect.width(), rect.center().y());
    painter.rotate(-90);
    OverlayTextOptions centred;
    centred.center = true;
    centred.middle = true;
    context.drawLabel(label_.toUpper(), {0, 0}, 0.009 * b * s, centred);
    painter.restore();
  }
  const QRectF trace = traceRectOf(rect);
  context.fillRect(trace, QColor::fromRgba(kInputTraceFill));
  painter.save();
  painter.setPen(QPen(QColor::fromRgba(kInputTrack), 8e-4 * b * s));
  painter.drawLine(trace.bottomLeft(), trace.bottomRight());
  painter.restore();
}

void InputTelemetryOverlayPainter::drawValues(const OverlayPaintContext& context,
                                              const SessionVideoLayoutWidget& widget,
                                              const video_overlay::SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  const double s = context.inputTelemetryScale(rect);
  const double b = context.scaleBasis();
  const double w = rect.width();
  const double h = rect.height();
  QPainter& painter = context.painter();
  const std::int64_t t = traceClockTimeOf(frame, clock_);
  const QRectF trace = traceRectOf(rect);

  // Brake is stroked first, so throttle lies on top where the two cross.
  for (const auto& [channel, current, colour] :
       {std::tuple{Channel::brake, frame.brakePercent, kInputBrake}, std::tuple{Channel::throttle, frame.throttlePercent, kInputThrottle}}) {
    QPen pen(QColor::fromRgba(colour), 0.0018 * b * s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    strokeTrace(painter, channelPath(trace, t, channel, current), pen);
  }

  OverlayTextOptions centred;
  centred.center = true;
  centred.middle = true;
  const auto barAt = [&](double x) {
    return QRectF(QPointF(x - 0.0225 * w, rect.top() + 0.3 * h), QPointF(x + 0.0225 * w, rect.top() + 0.88 * h));
  };
  const double brakeX = rect.left() + 0.645 * w;
  const double throttleX = rect.left() + 0.715 * w;
  // The two tracks do not change from frame to frame; neither reaches the other bar or its number.
  const QRectF tracks = barAt(brakeX).united(barAt(throttleX)).adjusted(-1, -1, 1, 1);
  // Seventeen significant digits tell any two doubles apart, so every change of width or height
  // changes the text.
  context.drawRepeated(QStringLiteral("input-tracks|%1|%2").arg(w, 0, 'g', 17).arg(h, 0, 'g', 17), tracks,
                     [&](const OverlayPaintContext& layer) {
    for (const double x : {brakeX, throttleX}) layer.fillRect(barAt(x), QColor::fromRgba(kInputTrack));
  });
  for (const auto& [x, percent, colour] : {std::tuple{brakeX, frame.brakePercent, kInputBrake},
                                           std::tuple{throttleX, frame.throttlePercent, kInputThrottle}}) {
    const QRectF bar = barAt(x);
    // A missing percentage leaves the track empty and shows the placeholder faintly, while a real
    // 0 shows "0" at full strength. Only the bar is clamped: 104 fills it and still reads "104".
    const bool present = percent && std::isfinite(*percent);
    if (present) {
      const double fill = std::clamp(*percent, 0.0, 100.0) / 100.0 * bar.height();
      context.fillRect(QRectF(bar.left(), bar.bottom() - fill, bar.width(), fill), QColor::fromRgba(colour));
    }
    OverlayTextOptions text = centred;
    text.color = QColor::fromRgba(colour);
    text.alpha = present ? 1.0 : 0.4;
    const QString value = present ? QString::number(static_cast<long long>(std::round(*percent)))
                                  : QString::fromLatin1(video_overlay::kMissingOverlayValue.data());
    context.drawValue(value, {x, rect.top() + 0.19 * h}, 0.01 * b * s, text);
  }

  const QPointF dial(rect.left() + 0.875 * w, rect.top() + 0.5 * h);
  const double r = 0.36 * h;
  // The ring does not change from frame to frame either.
  const double reach = r + 0.04 * r + 1;
  context.drawRepeated(QStringLiteral("input-dial|%1").arg(r, 0, 'g', 17),
                     QRectF(dial.x() - reach, dial.y() - reach, 2 * reach, 2 * reach),
                     [&](const OverlayPaintContext& layer) {
    QPainter& ring = layer.painter();
    ring.save();
    ring.setPen(QPen(QColor::fromRgba(kInputDial), 0.08 * r));
    ring.setBrush(Qt::NoBrush);
    ring.drawEllipse(dial, r, r);
    ring.restore();
  });

  const bool showGear = widget.inputTelemetryConfig.showGear;
  if (showGear) {
    const QString gear = frame.gear ? OverlayPaintContext::metricValueOf(overlayText(*frame.gear)) : QStringLiteral("-");
    context.drawValue(gear, {dial.x(), dial.y() - 0.28 * r}, 0.024 * b * s, centred);
  }
  // Speed arrives as one text and is split so that number and unit can be sized and placed apart;
  // with no unit, only the number is drawn.
  const auto [number, unit] = OverlayPaintContext::splitValueUnitOf(
      OverlayPaintContext::metricValueOf(overlayText(frame.speed)));
  if (unit) {
    context.drawLabel(unit->toUpper(), {dial.x(), dial.y() + (showGear ? 0.22 : 0.42) * r}, 0.0065 * b * s, centred);
  }
  // With the gear shown, the dial reads gear, unit, speed from top to bottom. Without it the speed
  // moves up near the centre, grows from 0.011 to 0.018, and stands above its unit.
  if (showGear) {
    context.drawValue(number, {dial.x(), dial.y() + 0.62 * r}, 0.011 * b * s, centred);
  } else {
    context.drawValue(number, {dial.x(), dial.y() - 0.12 * r}, 0.018 * b * s, centred);
  }
}

}  // namespace quorvane::video_overlay
