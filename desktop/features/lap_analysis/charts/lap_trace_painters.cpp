#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::desktop {
namespace lap_trace_painters {
namespace {

// Beyond this a coordinate says nothing visible and only risks the rasteriser.
constexpr double kCoordinateLimit = 1e6;

double held(double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

double yOf(double height, double normalised) { return height * (1.0 - std::clamp(normalised, 0.0, 1.0)); }

// A 1-pixel line on whole pixels, so it stays crisp under antialiasing.
void hairline(QPainter& painter, const QRectF& rect, const QColor& color) { painter.fillRect(rect, color); }

std::optional<double> fractionOf(const LapChartTrace& trace, std::int64_t timeMs) {
  if (trace.fractionAt) return (*trace.fractionAt)(timeMs);
  const double span = static_cast<double>(trace.endMs - trace.startMs);
  if (!(span > 0)) return std::nullopt;
  return static_cast<double>(timeMs - trace.startMs) / span;
}

// The trace comparison leaves spans and stroke widths out; a kept image is drawn from them all the same.
bool sameSpansAndStrokes(const std::vector<LapChartTrace>& a, const std::vector<LapChartTrace>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].startMs != b[i].startMs || a[i].endMs != b[i].endMs || a[i].strokeWidth != b[i].strokeWidth) return false;
  }
  return true;
}

double lineNormalise(const TelemetryTraceSeries& series, double value) { return series.normalize(value); }

}  // namespace
}  // namespace lap_trace_painters

using namespace lap_trace_painters;

bool sameLapTraceSeries(const TelemetryTraceSeries* a, const TelemetryTraceSeries* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->points().timeData() == b->points().timeData() && a->points().valueData() == b->points().valueData() &&
         a->points().size() == b->points().size() && a->stepped() == b->stepped() &&
         a->holdWindow() == b->holdWindow() && a->downsampleStrategy() == b->downsampleStrategy() &&
         a->minValue() == b->minValue() && a->maxValue() == b->maxValue();
}

bool sameLapTraces(const std::vector<LapChartTrace>& a, const std::vector<LapChartTrace>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameLapTraceSeries(a[i].series.get(), b[i].series.get())) return false;
    if (a[i].color != b[i].color || a[i].fractionAt != b[i].fractionAt) return false;
  }
  return true;
}

int lapTraceThinnedCount(double width) {
  const double w = std::isfinite(width) ? width : 0.0;
  return static_cast<int>(std::lround(std::clamp(w / 2, 64.0, 2048.0)));
}

std::optional<double> lapTraceX(const LapChartTrace& trace, std::int64_t timeMs, const LapChartWindow& window,
                                double width) {
  const auto projected = window.project(fractionOf(trace, timeMs));
  if (!projected || !std::isfinite(*projected)) return std::nullopt;
  return *projected * width;
}

std::optional<double> lapChartCursorX(std::optional<double> cursorFraction, const LapChartWindow& window,
                                      double width) {
  const auto projected = window.project(cursorFraction);
  if (!projected || !std::isfinite(*projected)) return std::nullopt;
  return *projected * width;
}

QPainterPath lapTracePath(const std::vector<TelemetryTracePoint>& points, QSizeF size,
                          const std::function<double(double)>& normalise,
                          const std::function<std::optional<double>(std::int64_t)>& xOf, bool stepped,
                          std::optional<std::chrono::milliseconds> holdWindow) {
  QPainterPath path;
  bool started = false;
  std::int64_t previousTime = 0;
  double previousY = 0;
  for (const auto& point : points) {
    if (!std::isfinite(point.value)) continue;
    const auto x = xOf(point.elapsedMs);
    if (!x || !std::isfinite(*x)) continue;
    const double px = held(*x);
    const double py = yOf(size.height(), normalise(point.value));
    if (!started) {
      path.moveTo(px, py);
      started = true;
    } else if (!stepped) {
      path.lineTo(px, py);
    } else if (!holdWindow || point.elapsedMs - previousTime <= holdWindow->count()) {
      path.lineTo(px, previousY);
      path.lineTo(px, py);
    } else {
      // The earlier value holds for its window only; past it the line breaks until the next point.
      if (const auto holdX = xOf(previousTime + holdWindow->count()); holdX && std::isfinite(*holdX)) {
        path.lineTo(held(*holdX), previousY);
      }
      path.moveTo(px, py);
    }
    previousTime = point.elapsedMs;
    previousY = py;
  }
  return path;
}

const std::vector<TelemetryTracePoint>& LapTraceThinningCache::thinned(const LapChartTrace& trace, double width) {
  const auto& points = trace.series->points();
  const SeriesKey series{points.timeData(), points.valueData(), points.size()};
  const int n = lapTraceThinnedCount(width);
  const ThinKey key{series, trace.startMs, trace.endMs, static_cast<int>(trace.series->downsampleStrategy()), n};
  auto found = thinned_.find(key);
  if (found == thinned_.end()) {
    found = thinned_
                .emplace(key, Entry<std::vector<TelemetryTracePoint>>{
                                  downsampleTracePoints(points, trace.startMs, trace.endMs,
                                                        trace.series->downsampleStrategy(), n)})
                .first;
  }
  found->second.used = true;
  return found->second.value;
}

const std::vector<double>& LapTraceThinningCache::fractions(const LapChartTrace& trace) {
  const auto& points = trace.series->points();
  const SeriesKey series{points.timeData(), points.valueData(), points.size()};
  const FractionKey key{series, trace.fractionAt.get(), trace.startMs, trace.endMs};
  auto found = fractions_.find(key);
  if (found == fractions_.end()) {
    std::vector<double> values(points.size(), std::numeric_limits<double>::quiet_NaN());
    const std::int64_t* times = points.timeData();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto f = fractionOf(trace, times[i]);
      if (f && std::isfinite(*f)) values[i] = *f;
    }
    found = fractions_.emplace(key, Entry<std::vector<double>>{std::move(values)}).first;
  }
  found->second.used = true;
  return found->second.value;
}

void LapTraceThinningCache::retainUsed() {
  std::erase_if(thinned_, [](const auto& entry) { return !entry.second.used; });
  std::erase_if(fractions_, [](const auto& entry) { return !entry.second.used; });
  for (auto& [key, entry] : thinned_) entry.used = false;
  for (auto& [key, entry] : fractions_) entry.used = false;
}

bool LapLineTraceInputs::sameTraceLayer(const LapLineTraceInputs& previous) const {
  return sameLapTraces(traces, previous.traces) && sameSpansAndStrokes(traces, previous.traces) &&
         window == previous.window && gridColor == previous.gridColor;
}

bool LapLineTraceInputs::needsRepaint(const LapLineTraceInputs& previous) const {
  return !sameTraceLayer(previous) || cursorFraction != previous.cursorFraction ||
         cursorColor != previous.cursorColor;
}

void paintLapChartCursor(QPainter& painter, QSizeF size, const QColor& color, double x) {
  if (!std::isfinite(x) || x < -1 || x > size.width() + 1) return;
  hairline(painter, QRectF(std::floor(x), 0, 1, size.height()), color);
}

void paintLapLineTraceLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                            LapTraceThinningCache& cache) {
  for (const double quarter : {0.25, 0.5, 0.75}) {
    hairline(painter, QRectF(0, std::floor(size.height() * quarter), size.width(), 1), inputs.gridColor);
  }
  if (inputs.traces.empty() || !inputs.traces.front().series) return;
  const TelemetryTraceSeries& scale = *inputs.traces.front().series;
  const auto normalise = [&scale](double v) { return lineNormalise(scale, v); };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  // Reverse order: the subject lap's line ends on top.
  for (auto it = inputs.traces.rbegin(); it != inputs.traces.rend(); ++it) {
    const LapChartTrace& trace = *it;
    if (!trace.series) continue;
    const auto& points = cache.thinned(trace, size.width());
    if (points.size() < 2) continue;
    const auto xOf = [&](std::int64_t t) { return lapTraceX(trace, t, inputs.window, size.width()); };
    const QPainterPath path =
        lapTracePath(points, size, normalise, xOf, trace.series->stepped(), trace.series->holdWindow());
    QPen pen(trace.color, trace.strokeWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPath(path);
  }
  painter.restore();
}

std::optional<double> lapLineCrossingY(const LapChartTrace& trace, QSizeF size,
                                       const std::function<double(double)>& normalise, double cursorX,
                                       const LapChartWindow& window, LapTraceThinningCache& cache) {
  if (!trace.series || !(window.span() > 0)) return std::nullopt;
  const TelemetryTraceSeries& series = *trace.series;
  const auto& points = series.points();
  const std::vector<double>& fractions = cache.fractions(trace);
  const std::int64_t* times = points.timeData();
  const double* values = points.valueData();
  const double width = size.width();
  const double start = window.start;
  const double span = window.span();
  bool havePrevious = false;
  double x0 = 0;
  std::size_t i0 = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double f = fractions[i];
    if (std::isnan(f)) continue;
    const double x1 = (f - start) / span * width;
    if (havePrevious && x0 <= cursorX && cursorX <= x1) {
      const double e = x1 - x0 > 0 ? (cursorX - x0) / (x1 - x0) : 0.0;
      if (const auto hold = series.holdWindow();
          hold && static_cast<double>(times[i] - times[i0]) * e > static_cast<double>(hold->count())) {
        return std::nullopt;
      }
      double value = 0;
      if (series.stepped()) {
        value = e >= 1 ? values[i] : values[i0];
      } else {
        value = values[i0] + (values[i] - values[i0]) * e;
      }
      if (!std::isfinite(value)) return std::nullopt;
      return yOf(size.height(), normalise(value));
    }
    havePrevious = true;
    x0 = x1;
    i0 = i;
  }
  return std::nullopt;
}

void paintLapLineCursorLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                             LapTraceThinningCache& cache) {
  const auto cursorX = lapChartCursorX(inputs.cursorFraction, inputs.window, size.width());
  if (!cursorX) return;
  paintLapChartCursor(painter, size, inputs.cursorColor, *cursorX);
  if (inputs.traces.empty() || !inputs.traces.front().series) return;
  const LapChartTrace& first = inputs.traces.front();
  const TelemetryTraceSeries& scale = *first.series;
  const auto y = lapLineCrossingY(first, size, [&scale](double v) { return lineNormalise(scale, v); }, *cursorX,
                                  inputs.window, cache);
  if (!y) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(first.color);
  painter.drawEllipse(QPointF(held(*cursorX), *y), 3.0, 3.0);
  painter.restore();
}

bool LapDeltaTraceInputs::sameTraceLayer(const LapDeltaTraceInputs& previous) const {
  return sameLapTraceSeries(primary.series.get(), previous.primary.series.get()) &&
         sameSpansAndStrokes({primary}, {previous.primary}) && sameLapTraces(others, previous.others) &&
         sameSpansAndStrokes(others, previous.others) && window == previous.window &&
         zeroLineColor == previous.zeroLineColor;
}

bool LapDeltaTraceInputs::needsRepaint(const LapDeltaTraceInputs& previous) const {
  return !sameTraceLayer(previous) || cursorFraction != previous.cursorFraction ||
         cursorColor != previous.cursorColor;
}

double lapDeltaExtent(const LapDeltaTraceInputs& inputs) {
  double extent = 0;
  const auto widen = [&extent](const LapChartTrace& trace) {
    if (!trace.series) return;
    const double m = std::max(std::abs(trace.series->minValue()), std::abs(trace.series->maxValue()));
    if (std::isfinite(m)) extent = std::max(extent, m);
  };
  widen(inputs.primary);
  for (const auto& other : inputs.others) widen(other);
  return extent;
}

double lapDeltaNormalize(double extent, double value) {
  if (!(extent > 0)) return 0.5;
  return std::clamp(value / (extent * 1.08 * 2) + 0.5, 0.0, 1.0);
}

void paintLapDeltaTraceLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs,
                             LapTraceThinningCache& cache) {
  const double extent = lapDeltaExtent(inputs);
  const auto normalise = [extent](double v) { return lapDeltaNormalize(extent, v); };
  const double y0 = yOf(size.height(), normalise(0));
  hairline(painter, QRectF(0, std::min(std::floor(y0), size.height() - 1), size.width(), 1), inputs.zeroLineColor);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  for (const auto& trace : inputs.others) {
    if (!trace.series) continue;
    const auto& points = cache.thinned(trace, size.width());
    if (points.size() < 2) continue;
    const auto xOf = [&](std::int64_t t) { return lapTraceX(trace, t, inputs.window, size.width()); };
    painter.setPen(QPen(trace.color, 1.0));
    painter.drawPath(lapTracePath(points, size, normalise, xOf, false, std::nullopt));
  }
  if (inputs.primary.series) {
    const auto& points = cache.thinned(inputs.primary, size.width());
    QPainterPath gained;
    QPainterPath lost;
    int pairs = 0;
    double lastX = 0;
    for (const auto& point : points) {
      if (!std::isfinite(point.value)) continue;
      const auto x = lapTraceX(inputs.primary, point.elapsedMs, inputs.window, size.width());
      if (!x || !std::isfinite(*x)) continue;
      const double px = held(*x);
      const double y = yOf(size.height(), normalise(point.value));
      if (pairs == 0) {
        gained.moveTo(px, y0);
        lost.moveTo(px, y0);
      }
      gained.lineTo(px, point.value < 0 ? y : y0);
      lost.lineTo(px, point.value > 0 ? y : y0);
      lastX = px;
      ++pairs;
    }
    if (pairs >= 2) {
      gained.lineTo(lastX, y0);
      lost.lineTo(lastX, y0);
      gained.closeSubpath();
      lost.closeSubpath();
      painter.setPen(Qt::NoPen);
      QColor lostFill = kLapDeltaLostColor;
      lostFill.setAlphaF(0.35f);
      QColor gainedFill = kLapDeltaGainedColor;
      gainedFill.setAlphaF(0.35f);
      painter.fillPath(lost, lostFill);
      painter.fillPath(gained, gainedFill);
    }
  }
  painter.restore();
}

void paintLapDeltaCursorLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs) {
  if (const auto x = lapChartCursorX(inputs.cursorFraction, inputs.window, size.width())) {
    paintLapChartCursor(painter, size, inputs.cursorColor, *x);
  }
}

}  // namespace quorvane::desktop
