/*
 * Paints the heart-rate widget in two passes over one rectangle and supplies the helpers that
 * shorten the peak word, choose the graph's range and smooth its line. drawChrome paints the
 * background and, outside mini mode, the grid; drawValues paints what depends on the frame. In
 * full mode drawValues reads a time from the frame's chosen clock, gathers the readings of the
 * window ending there, derives peak and range, and maps both axis labels and trace through that
 * one range. Both passes take the graph area from graphRectOf, so the trace lands on the grid.
 */
#include "overlay/painters/heart_rate_graph_overlay_painter.h"

#include <QPen>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "overlay/painters/time_ordered_search.h"
#include "overlay/painters/trace_stroke.h"

namespace quorvane::video_overlay {

using overlay_layouts::HeartRateOverlayMode;

namespace {

constexpr QRgb kHeartTrace = 0xFFE5484D;
constexpr QRgb kHeartCentre = 0xFFE8EDF2;
constexpr QRgb kHeartGrid = 0x22E8EDF2;
constexpr QRgb kHeartAxis = 0xFF9AA7B2;

std::int64_t heartRateTimeOf(const SessionVideoHeartRateTracePoint& point) { return point.elapsedMs; }

// The space left of the graph holds the axis labels and the space above it the header. A 400 by
// 200 widget at the origin gets a graph from (40, 76) to (386, 186).
QRectF graphRectOf(const QRectF& r) {
  return QRectF(QPointF(r.left() + 0.1 * r.width(), r.top() + 0.38 * r.height()),
                QPointF(r.right() - 0.035 * r.width(), r.bottom() - 0.07 * r.height()));
}

QString bpmText(std::optional<std::int64_t> bpm) {
  return bpm ? QString::number(*bpm) : QString::fromLatin1(video_overlay::kMissingOverlayValue.data());
}

// Leaves its pen set on the painter, so callers wrap it in save and restore. fromRgba matters
// here: building a QColor straight from a QRgb drops the alpha, and the grid would come out
// opaque.
void strokeGridLine(QPainter& painter, QPointF a, QPointF b, double width) {
  painter.setPen(QPen(QColor::fromRgba(kHeartGrid), width));
  painter.drawLine(a, b);
}

// Two mirrored curves run from the bottom tip at 0.62 s below c up to the notch at 0.38 s above it
// and back. s is a scale, not a width: the filled heart is about 1.4 s wide.
void drawHeartGlyph(QPainter& painter, QPointF c, double s) {
  const double x = c.x();
  const double y = c.y();
  QPainterPath path(QPointF(x, y + 0.62 * s));
  path.cubicTo(QPointF(x - 1.05 * s, y), QPointF(x - 0.78 * s, y - 0.86 * s), QPointF(x, y - 0.38 * s));
  path.cubicTo(QPointF(x + 0.78 * s, y - 0.86 * s), QPointF(x + 1.05 * s, y), QPointF(x, y + 0.62 * s));
  path.closeSubpath();
  painter.fillPath(path, QColor::fromRgba(kHeartTrace));
}

// The tighter side decides, so the text fits both ways. With a 1920 by 1080 reference, a 192 by
// 58.32 widget gives 1, and doubling only its width still gives 1. A zero-sized reference divides
// to infinity, which the last line turns into 0.
double miniScaleOf(const OverlayPaintContext& context, const QRectF& rect) {
  const QSizeF ref = context.referenceFrame();
  const double s = std::min(rect.width() / (0.5 * 0.2 * ref.width()), rect.height() / (0.3 * 0.18 * ref.height()));
  return std::isfinite(s) && s > 0 ? s : 0.0;
}

}  // namespace

std::int64_t traceClockTimeOf(const video_overlay::SessionVideoOverlayFrame& frame, OverlayTraceClock clock) {
  return clock == OverlayTraceClock::video ? frame.videoMs : frame.telemetryMs;
}

// Finds the extremes, then pads and rounds them outward to tens. Readings from 142 to 167 with a
// current rate of 160 give 130 to 180; with no input at all the defaults give 80 to 140.
HeartRateRange heartRateGraphRange(const std::vector<std::int64_t>& readings, std::optional<std::int64_t> bpm,
                                   std::optional<std::int64_t> peak) {
  std::int64_t low = 90;
  std::int64_t high = 130;
  // One real value replaces both defaults, otherwise 90 and 130 would stretch each range. The peak
  // counts only when there is no current rate, so an old peak of 185 does not widen a graph that
  // now sits around 150.
  if (const auto start = bpm ? bpm : peak) low = high = *start;
  for (const auto reading : readings) {
    low = std::min(low, reading);
    high = std::max(high, reading);
  }
  // Dividing by 10.0 keeps the fraction that floor and ceil need: 177 becomes 17.7 and then 180,
  // where an integer division would already have cut it to 170.
  low = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((low - 10) / 10.0)) * 10, 40);
  high = static_cast<std::int64_t>(std::ceil((high + 10) / 10.0)) * 10;
  if (high - low < 40) {
    const auto centre = static_cast<std::int64_t>(std::round((low + high) / 2.0));
    low = std::max<std::int64_t>(centre - 20, 40);
    high = centre + 20;
  }
  return {low, high};
}

// Removes each abbreviation in turn, then tidies the separators left behind. A label made of
// nothing but an abbreviation comes back empty, and drawValues then draws no peak word.
QString compactPeakHeartRateLabel(const QString& peakWord, const QString& heartRateShort) {
  QString label = peakWord.trimmed();
  if (label.isEmpty()) return label;
  QStringList candidates;
  for (const QString& candidate : {heartRateShort.trimmed(), QStringLiteral("HR"), QStringLiteral("H.R."),
                                   QStringLiteral("HF"), QStringLiteral("FC")}) {
    if (!candidate.isEmpty() && !candidates.contains(candidate)) candidates.push_back(candidate);
  }
  for (const QString& candidate : candidates) {
    // A whole word: after the start or a separator (which stays), before the end or a separator.
    const QRegularExpression word(QStringLiteral("(^|[\\s/-])%1(?=$|[\\s/-])").arg(QRegularExpression::escape(candidate)),
                                  QRegularExpression::CaseInsensitiveOption);
    // Puts back the separator matched in front, while the lookahead leaves the one behind
    // unconsumed, so it can introduce the next match: both words go from "HR HR". escape keeps the
    // dots of "H.R." literal.
    label.replace(word, QStringLiteral("\\1"));
  }
  label.remove(QRegularExpression(QStringLiteral("^[\\s/-]+|[\\s/-]+$")));
  label.replace(QRegularExpression(QStringLiteral("\\s{2,}")), QStringLiteral(" "));
  return label;
}

// Each segment becomes one cubic whose control points come from the neighbours on either side; at
// the ends the end point stands in for the missing neighbour. One point gives a path with a move
// and no line.
QPainterPath smoothedTracePath(const std::vector<QPointF>& p) {
  QPainterPath path;
  if (p.empty()) return path;
  path.moveTo(p.front());
  const std::size_t n = p.size();
  if (n == 2) path.lineTo(p[1]);
  if (n < 3) return path;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const QPointF& before = p[i == 0 ? 0 : i - 1];
    const QPointF& after = p[std::min(i + 2, n - 1)];
    path.cubicTo(p[i] + (p[i + 1] - before) / 6, p[i + 1] - (after - p[i]) / 6, p[i + 1]);
  }
  return path;
}

// A null trace becomes an empty one, so the other methods can dereference trace_ unchecked.
// peakLabelShown_ reads the two label members, not the moved-from parameters, and so must stay
// declared after them.
HeartRateGraphOverlayPainter::HeartRateGraphOverlayPainter(std::shared_ptr<const OverlayHeartRateTrace> trace,
                                                           QString heartRateLabel, QString peakHeartRateLabel,
                                                           OverlayTraceClock clock)
    : trace_(trace ? std::move(trace) : OverlayHeartRateTrace::of({})),
      heartRateLabel_(std::move(heartRateLabel)),
      peakHeartRateLabel_(std::move(peakHeartRateLabel)),
      peakLabelShown_(compactPeakHeartRateLabel(peakHeartRateLabel_, heartRateLabel_).toUpper()),
      clock_(clock) {}

// Needs the trace in time order, for the search and for the early break. Both ends of the window
// count: at t = 300000 it covers 60000 to 300000.
std::vector<SessionVideoHeartRateTracePoint> HeartRateGraphOverlayPainter::visiblePoints(std::int64_t t) const {
  const auto& points = trace_->points();
  std::vector<SessionVideoHeartRateTracePoint> kept;
  for (std::size_t i = firstIndexAtOrAfter(points, t - kWindowMs, heartRateTimeOf); i < points.size(); ++i) {
    if (points[i].elapsedMs > t) break;
    if (!points[i].heartRateBpm) continue;
    // Keeps the first point of a plateau: 140, 140, 142 leaves the first 140 and the 142. Points
    // without a reading were skipped above, so they do not break the line, and the values returned
    // can be dereferenced.
    if (!kept.empty() && kept.back().heartRateBpm == points[i].heartRateBpm) continue;
    kept.push_back(points[i]);
  }
  return kept;
}

std::optional<std::int64_t> HeartRateGraphOverlayPainter::peakBpm(std::int64_t t,
                                                                  std::optional<std::int64_t> bpm) const {
  // The index equals the number of points at or before t, so the entry before it holds the peak up
  // to t. This relies on runningPeaks running parallel to points; an index of 0 means t lies
  // before the first point.
  const std::size_t i = firstIndexAfter(trace_->points(), t, heartRateTimeOf);
  const std::optional<std::int64_t> tracePeak = i == 0 ? std::nullopt : trace_->runningPeaks()[i - 1];
  if (tracePeak && bpm) return std::max(*tracePeak, *bpm);
  return tracePeak ? tracePeak : bpm;
}

void HeartRateGraphOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                              const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  context.fillBackground(rect, widget.background, 0.035 * std::min(rect.width(), rect.height()));
  if (widget.heartRateConfig.mode == HeartRateOverlayMode::mini) return;

  const double s = context.heartRateGraphScale(rect);
  const double b = context.scaleBasis();
  QPainter& painter = context.painter();
  painter.save();
  const double headerBottom = rect.top() + 0.3 * rect.height();
  strokeGridLine(painter, {rect.left(), headerBottom}, {rect.right(), headerBottom}, 8e-4 * b * s);
  strokeGridLine(painter, {rect.center().x(), rect.top()}, {rect.center().x(), headerBottom}, 6e-4 * b * s);
  const QRectF g = graphRectOf(rect);
  for (int k = 0; k <= 5; ++k) {
    const double y = g.top() + k * g.height() / 5;
    strokeGridLine(painter, {g.left(), y}, {g.right(), y}, 5.5e-4 * b * s);
  }
  // Twelve columns across the 240 second window make each one 20 seconds wide. The six horizontal
  // lines above stand at the same heights as the six axis labels in drawValues.
  for (int k = 0; k <= 12; ++k) {
    const double x = g.left() + k * g.width() / 12;
    strokeGridLine(painter, {x, g.top()}, {x, g.bottom()}, 5.5e-4 * b * s);
  }
  painter.restore();
}

void HeartRateGraphOverlayPainter::drawValues(const OverlayPaintContext& context,
                                              const SessionVideoLayoutWidget& widget,
                                              const video_overlay::SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  if (!rect.isValid()) return;
  const double b = context.scaleBasis();
  const auto bpm = frame.heartRateBpm;
  QPainter& painter = context.painter();
  OverlayTextOptions centred;
  centred.center = true;
  centred.middle = true;

  // Mini mode needs only the frame's current rate, so it returns before any work on the trace.
  if (widget.heartRateConfig.mode == HeartRateOverlayMode::mini) {
    const double m = miniScaleOf(context, rect);
    drawHeartGlyph(painter, {rect.left() + 0.13 * rect.width(), rect.center().y()}, 0.36 * rect.height());
    context.drawValue(bpmText(bpm), {rect.left() + 0.56 * rect.width(), rect.center().y()}, 0.0215 * b * m, centred);
    return;
  }

  const double s = context.heartRateGraphScale(rect);
  const QRectF g = graphRectOf(rect);
  const std::int64_t t = traceClockTimeOf(frame, clock_);
  const auto points = visiblePoints(t);
  const auto peak = peakBpm(t, bpm);
  std::vector<std::int64_t> readings;
  readings.reserve(points.size());
  for (const auto& point : points) readings.push_back(*point.heartRateBpm);
  const HeartRateRange range = heartRateGraphRange(readings, bpm, peak);

  // Header.
  const double headerY = rect.top() + 0.15 * rect.height();
  drawHeartGlyph(painter, {rect.left() + 0.065 * rect.width(), headerY}, 0.066 * rect.height());
  context.drawValue(bpmText(bpm), {rect.left() + 0.28 * rect.width(), headerY}, 0.0215 * b * s, centred);
  const QString peakValue = bpmText(peak);
  const QString& peakLabel = peakLabelShown_;
  if (!peakLabel.isEmpty()) {
    OverlayTextOptions left;
    left.middle = true;
    // A long peak word shrinks to end before the peak number rather than run under it.
    const double labelX = rect.left() + 0.55 * rect.width();
    // The number is centred at 0.8 of the width, so half its measured width gives its left edge.
    // In a widget 500 wide at left 0 with a number 40 wide, that edge is 380, the word starts at
    // 275 and the room is 380 - 10 - 275 = 95.
    const double numberLeft = rect.left() + 0.8 * rect.width() - context.measure(peakValue, 0.0205 * b * s) / 2;
    const double room = numberLeft - 0.02 * rect.width() - labelX;
    double size = 0.0094 * b * s;
    // Twice: widths do not scale quite linearly with the size.
    for (int pass = 0; pass < 2; ++pass) size = OverlayPaintContext::shrinkToFit(size, context.measureLabel(peakLabel, size), room);
    context.drawLabel(peakLabel, {labelX, headerY + 0.01 * rect.height()}, size, left);
  }
  context.drawValue(peakValue, {rect.left() + 0.8 * rect.width(), headerY}, 0.0205 * b * s, centred);

  // Axis labels, top to bottom.
  OverlayTextOptions axis;
  axis.middle = true;
  axis.alpha = 0.7;
  axis.color = QColor::fromRgba(kHeartAxis);
  for (int k = 0; k <= 5; ++k) {
    // Rounds the distance from the top, so the first and last labels equal the range's ends
    // exactly. A range of 80 to 140 reads 140, 128, 116, 104, 92, 80.
    const auto value = range.high - static_cast<std::int64_t>(std::round((range.high - range.low) * k / 5.0));
    context.drawText(QString::number(value), {g.left() - 0.07 * g.width(), g.top() + k * g.height() / 5},
                     0.0055 * b * s, axis);
  }

  // Trace.
  const double span = static_cast<double>(std::max<std::int64_t>(range.high - range.low, 1));
  // The right edge is t and the left edge is one window earlier. With t = 300000 and a range of
  // 130 to 180, a rate of 155 at 180000 lands in the middle both ways.
  const auto positionOf = [&](std::int64_t time, std::int64_t rate) {
    const double fx = std::clamp(static_cast<double>(time - (t - kWindowMs)) / kWindowMs, 0.0, 1.0);
    const double fy = std::clamp((rate - range.low) / span, 0.0, 1.0);
    return QPointF(g.left() + fx * g.width(), g.bottom() - fy * g.height());
  };
  std::vector<QPointF> positions;
  positions.reserve(points.size() + 1);
  for (const auto& point : points) positions.push_back(positionOf(point.elapsedMs, *point.heartRateBpm));
  // The live reading goes last, at the right edge, and the dot below relies on that by taking
  // positions.back(). Without a live reading the line ends at the last point kept and has no dot.
  if (bpm) positions.push_back(positionOf(t, *bpm));
  if (positions.empty()) return;
  painter.save();
  QPen pen(QColor::fromRgba(kHeartTrace), 0.0015 * b * s);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  strokeTrace(painter, smoothedTracePath(positions), pen);
  if (bpm) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kHeartTrace));
    painter.drawEllipse(positions.back(), 0.0038 * b * s, 0.0038 * b * s);
    painter.setBrush(QColor::fromRgba(kHeartCentre));
    painter.drawEllipse(positions.back(), 0.0015 * b * s, 0.0015 * b * s);
  }
  painter.restore();
}

}  // namespace quorvane::video_overlay
