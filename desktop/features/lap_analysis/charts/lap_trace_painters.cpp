/*
 * Turns lap traces into paint calls for a line chart and a delta chart, each split into a trace
 * layer and a cursor layer. In a trace layer, points go from a series through the cache's thinning
 * and a time-to-x mapping into polylines or filled areas. Heights come from one normalise function
 * per chart, giving 0 to 1, so its traces share a scale. The line chart's cursor layer searches
 * the unthinned points instead, to place a dot on the value under the cursor. The comparison
 * methods on the inputs tell a change to the traces from a mere cursor move.
 */
#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvane::desktop {
namespace lap_trace_painters {
namespace {

// Beyond this a coordinate says nothing visible and only risks the rasteriser.
constexpr double kCoordinateLimit = 1e6;

double held(double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

// Screen y grows downwards, so 1 is the top edge and 0 the bottom: 0.25 in a height of 200 gives
// 150. Values outside 0 to 1 are held at the edge.
double yOf(double height, double normalised) { return height * (1.0 - std::clamp(normalised, 0.0, 1.0)); }

// A 1-pixel line on whole pixels, so it stays crisp under antialiasing.
void hairline(QPainter& painter, const QRectF& rect, const QColor& color) { painter.fillRect(rect, color); }

// Places a time along the lap. A trace's own mapping wins if it has one; otherwise the time is
// taken linearly between start and end, so 30 s into a 120 s span is 0.25. An empty or reversed
// span has no answer, which also avoids dividing by zero.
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

// The polyline moved sideways by `distance` along each vertex's normal (the mean of its segments'
// normals; at a reversal, where they cancel, the earlier segment's).
std::vector<QPointF> offsetPolyline(const std::vector<QPointF>& line, double distance) {
  std::vector<QPointF> normals(line.size() > 1 ? line.size() - 1 : 0);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const QPointF d = line[i + 1] - line[i];
    const double length = std::hypot(d.x(), d.y());
    // A repeated point has no direction, so its segment gets a zero normal and the neighbouring
    // segment decides.
    normals[i] = length > 0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0, 0);
  }
  std::vector<QPointF> out(line.size());
  QPointF previousNormal(0, -1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const QPointF before = i > 0 ? normals[i - 1] : QPointF(0, 0);
    const QPointF after = i < normals.size() ? normals[i] : QPointF(0, 0);
    QPointF normal = before + after;
    const double length2 = normal.x() * normal.x() + normal.y() * normal.y();
    // The sum of two unit normals has a squared length of 2 + 2cos(turn): 4 on a straight run, 2
    // at a right angle, 0 at a full reversal. Below 0.25 the sum is too short to give a steady
    // direction. An end point has one normal, so 1, and passes.
    if (length2 > 0.25) {
      normal /= std::sqrt(length2);
    } else {
      normal = before.isNull() ? after : before;
      // Both neighbours are zero only where points repeat; the last usable normal keeps the offset
      // from jumping.
      if (normal.isNull()) normal = previousNormal;
    }
    previousNormal = normal;
    // The normal has unit length at corners too, so a vertex moves by exactly the given distance
    // and sharp turns grow no spikes.
    out[i] = line[i] + normal * distance;
  }
  return out;
}

// Qt's raster engine strokes lines up to one pixel wide on a fast path; a wider pen with round joins goes
// through the general stroker, some forty times slower on a lap's zigzag. Up to two pixels the line is
// therefore laid as two one-pixel lines side by side, spanning the width between their outer edges; a
// wider one is drawn as its segments with square caps, whose overlap fills each joint.
void strokeTrace(QPainter& painter, const std::vector<std::vector<QPointF>>& pieces, const QColor& color,
                 double width) {
  if (width <= 2.0) {
    QPen pen(color, std::min(width, 1.0));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Centre offset of the two lines. For a width of 1.5 it is 0.25, so one-pixel lines at -0.25
    // and +0.25 reach from -0.75 to +0.75.
    const double half = (width - 1.0) / 2;
    for (const auto& piece : pieces) {
      if (piece.size() < 2) continue;
      if (width <= 1.0) {
        painter.drawPolyline(piece.data(), static_cast<int>(piece.size()));
        continue;
      }
      for (const double side : {-half, half}) {
        const auto moved = offsetPolyline(piece, side);
        painter.drawPolyline(moved.data(), static_cast<int>(moved.size()));
      }
    }
    return;
  }
  std::vector<QLineF> segments;
  for (const auto& piece : pieces) {
    for (std::size_t i = 1; i < piece.size(); ++i) segments.emplace_back(piece[i - 1], piece[i]);
  }
  QPen pen(color, width);
  // Segments are drawn separately and have no joins; a flat cap would leave notches at the
  // corners.
  pen.setCapStyle(Qt::SquareCap);
  painter.setPen(pen);
  painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

double lineNormalise(const TelemetryTraceSeries& series, double value) { return series.normalize(value); }

// The line through the points as pieces of polyline (a stepped series breaks after its hold window);
// the body of lapTracePath, inlined for the painters' own mappings.
template <typename Normalise, typename XOf>
std::vector<std::vector<QPointF>> buildTracePieces(const std::vector<TelemetryTracePoint>& points, QSizeF size,
                                                   const Normalise& normalise, const XOf& xOf, bool stepped,
                                                   std::optional<std::chrono::milliseconds> holdWindow) {
  std::vector<std::vector<QPointF>> pieces;
  std::vector<QPointF>* piece = nullptr;
  std::int64_t previousTime = 0;
  double previousY = 0;
  for (const auto& point : points) {
    // A point that isn't finite, or has no x, is skipped without ending the piece, so an unstepped
    // line runs straight from the point before it to the one after.
    if (!std::isfinite(point.value)) continue;
    const std::optional<double> x = xOf(point.elapsedMs);
    if (!x || !std::isfinite(*x)) continue;
    const double px = held(*x);
    const double py = yOf(size.height(), normalise(point.value));
    if (!piece) {
      piece = &pieces.emplace_back();
      piece->reserve(points.size() * (stepped ? 2 : 1));
    } else if (stepped) {
      // For a stepped series, adds the corner at the old height and the new x, so the value runs
      // level and then jumps. With no hold window, a value holds until the next point however long
      // that takes.
      if (!holdWindow || point.elapsedMs - previousTime <= holdWindow->count()) {
        piece->emplace_back(px, previousY);
      } else {
        // The earlier value holds for its window only; past it the line breaks until the next point.
        if (const std::optional<double> holdX = xOf(previousTime + holdWindow->count()); holdX && std::isfinite(*holdX)) {
          piece->emplace_back(held(*holdX), previousY);
        }
        // The pointer is taken afresh here because growing the outer vector may move its pieces.
        // With a window of 200 ms and points at 0 and 500 ms, the first piece ends at 200 and the
        // next starts at 500.
        piece = &pieces.emplace_back();
      }
    }
    piece->emplace_back(px, py);
    previousTime = point.elapsedMs;
    previousY = py;
  }
  return pieces;
}

QPainterPath pathOf(const std::vector<std::vector<QPointF>>& pieces) {
  QPainterPath path;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    path.moveTo(piece.front());
    for (std::size_t i = 1; i < piece.size(); ++i) path.lineTo(piece[i]);
  }
  return path;
}

// lapTraceX for one trace in one window, with the window's arithmetic done once.
class TraceXMap {
 public:
  // Keeps a bare pointer to the trace's mapping, so the trace must outlive this object. The scale
  // is pixels per lap fraction: 800 px over the window 0.25 to 0.75 gives 1600, and fraction 0.5
  // then lands at x = 400. The division is skipped for a window without width, and every lookup
  // then returns nothing.
  TraceXMap(const LapChartTrace& trace, const LapChartWindow& window, double width)
      : fractionAt_(trace.fractionAt.get()),
        startMs_(trace.startMs),
        spanMs_(static_cast<double>(trace.endMs - trace.startMs)),
        windowStart_(window.start),
        valid_(window.span() > 0),
        scale_(valid_ ? width / window.span() : 0.0) {}

  std::optional<double> operator()(std::int64_t timeMs) const {
    if (!valid_) return std::nullopt;
    double fraction = 0;
    if (fractionAt_) {
      const std::optional<double> f = (*fractionAt_)(timeMs);
      if (!f) return std::nullopt;
      fraction = *f;
    } else {
      if (!(spanMs_ > 0)) return std::nullopt;
      fraction = static_cast<double>(timeMs - startMs_) / spanMs_;
    }
    // Not limited to the window: points outside it get an x left of 0 or beyond the width, so
    // lines run on past the edges.
    return (fraction - windowStart_) * scale_;
  }

 private:
  const std::function<std::optional<double>(std::int64_t)>* fractionAt_;
  std::int64_t startMs_;
  double spanMs_;
  double windowStart_;
  bool valid_;
  double scale_;
};

}  // namespace
}  // namespace lap_trace_painters

using namespace lap_trace_painters;

// Compares the addresses of the point data, not the values, so the cost doesn't grow with the lap.
// The same samples copied to another buffer count as different, which costs a redraw but shows
// nothing wrong.
bool sameLapTraceSeries(const TelemetryTraceSeries* a, const TelemetryTraceSeries* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->points().timeData() == b->points().timeData() && a->points().valueData() == b->points().valueData() &&
         a->points().size() == b->points().size() && a->stepped() == b->stepped() &&
         a->holdWindow() == b->holdWindow() && a->downsampleStrategy() == b->downsampleStrategy() &&
         a->minValue() == b->minValue() && a->maxValue() == b->maxValue();
}

// Position matters as well as content, because the first trace sets the line chart's scale and the
// order decides what is drawn on top. Mappings are compared by pointer, so a rebuilt one counts as
// a change.
bool sameLapTraces(const std::vector<LapChartTrace>& a, const std::vector<LapChartTrace>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameLapTraceSeries(a[i].series.get(), b[i].series.get())) return false;
    if (a[i].color != b[i].color || a[i].fractionAt != b[i].fractionAt) return false;
  }
  return true;
}

// One point for two pixels, held between 64 and 2048: a width of 800 gives 400, 100 gives 64 and
// 6000 gives 2048. A width that isn't finite is treated as 0 and gives 64.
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
  return pathOf(buildTracePieces(points, size, normalise, xOf, stepped, holdWindow));
}

// Returns the trace's points thinned to suit the width, computing them once per key. The zoom
// window isn't in the key, so zooming and panning reuse the same points.
const std::vector<TelemetryTracePoint>& LapTraceThinningCache::thinned(const LapChartTrace& trace, double width) {
  const auto& points = trace.series->points();
  const SeriesKey series{points.timeData(), points.valueData(), points.size()};
  const int n = lapTraceThinnedCount(width);
  // The thinning depends on the span and the strategy as well as on the data, so two traces
  // sharing a series but not a span get separate entries.
  const ThinKey key{series, trace.startMs, trace.endMs, static_cast<int>(trace.series->downsampleStrategy()), n};
  auto found = thinned_.find(key);
  if (found == thinned_.end()) {
    found = thinned_
                .emplace(key, Entry<std::vector<TelemetryTracePoint>>{
                                  downsampleTracePoints(points, trace.startMs, trace.endMs,
                                                        trace.series->downsampleStrategy(), n)})
                .first;
  }
  // Set on a hit as well as on a new entry; an unmarked entry is dropped at the next retainUsed().
  found->second.used = true;
  return found->second.value;
}

// Maps all points of the series to lap fractions, unthinned, so the cursor dot follows the real
// samples. The result doesn't depend on width or window, so resizing or zooming needs no new
// mapping.
const LapTraceFractions& LapTraceThinningCache::fractions(const LapChartTrace& trace) {
  const auto& points = trace.series->points();
  const SeriesKey series{points.timeData(), points.valueData(), points.size()};
  const FractionKey key{series, trace.fractionAt.get(), trace.startMs, trace.endMs};
  auto found = fractions_.find(key);
  if (found == fractions_.end()) {
    LapTraceFractions mapped;
    mapped.index.reserve(points.size());
    mapped.fraction.reserve(points.size());
    const std::int64_t* times = points.timeData();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto f = fractionOf(trace, times[i]);
      // Skipped points make the two lists shorter than the series; the stored index leads from a
      // mapped fraction back to its time and value.
      if (!f || !std::isfinite(*f)) continue;
      // A single step backwards rules out the binary search in lapLineCrossingY. Equal neighbours,
      // as when the car stands still, don't.
      if (!mapped.fraction.empty() && *f < mapped.fraction.back()) mapped.ascending = false;
      mapped.index.push_back(static_cast<std::uint32_t>(i));
      mapped.fraction.push_back(*f);
    }
    found = fractions_.emplace(key, Entry<LapTraceFractions>{std::move(mapped)}).first;
  }
  found->second.used = true;
  return found->second.value;
}

// Drops what nobody asked for since the last call, then clears the marks for the next round.
// Called twice in a row with no lookup between, it empties the cache. References returned earlier
// to dropped entries become invalid.
void LapTraceThinningCache::retainUsed() {
  std::erase_if(thinned_, [](const auto& entry) { return !entry.second.used; });
  std::erase_if(fractions_, [](const auto& entry) { return !entry.second.used; });
  for (auto& [key, entry] : thinned_) entry.used = false;
  for (auto& [key, entry] : fractions_) entry.used = false;
}

// Cursor position and colour are left out, so moving the cursor leaves the trace image valid.
// Spans are needed because they place the points of a trace without its own mapping.
bool LapLineTraceInputs::sameTraceLayer(const LapLineTraceInputs& previous) const {
  return sameLapTraces(traces, previous.traces) && sameSpansAndStrokes(traces, previous.traces) &&
         window == previous.window && gridColor == previous.gridColor;
}

// Wider than the layer test: a cursor change needs a repaint, though not a new trace image.
bool LapLineTraceInputs::needsRepaint(const LapLineTraceInputs& previous) const {
  return !sameTraceLayer(previous) || cursorFraction != previous.cursorFraction ||
         cursorColor != previous.cursorColor;
}

void paintLapChartCursor(QPainter& painter, QSizeF size, const QColor& color, double x) {
  // Allows one pixel beyond either edge for rounding; a cursor farther outside the zoom window
  // isn't drawn.
  if (!std::isfinite(x) || x < -1 || x > size.width() + 1) return;
  hairline(painter, QRectF(std::floor(x), 0, 1, size.height()), color);
}

void paintLapLineTraceLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                            LapTraceThinningCache& cache) {
  for (const double quarter : {0.25, 0.5, 0.75}) {
    // Grid lines mark quarters of the height, so they don't move with the zoom window.
    hairline(painter, QRectF(0, std::floor(size.height() * quarter), size.width(), 1), inputs.gridColor);
  }
  // The first trace's series sets the vertical scale for all laps, which keeps their lines
  // comparable. Without it just the grid is drawn.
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
    strokeTrace(painter,
                buildTracePieces(points, size, normalise, TraceXMap(trace, inputs.window, size.width()),
                                 trace.series->stepped(), trace.series->holdWindow()),
                trace.color, trace.strokeWidth);
  }
  painter.restore();
}

// Finds the height at which the trace meets the cursor: picks the two mapped points around it,
// interpolates between them and normalises the value. Gives nothing if the cursor lies outside the
// mapped points, the hold window has run out or the value isn't finite.
std::optional<double> lapLineCrossingY(const LapChartTrace& trace, QSizeF size,
                                       const std::function<double(double)>& normalise, double cursorX,
                                       const LapChartWindow& window, LapTraceThinningCache& cache) {
  if (!trace.series || !(window.span() > 0) || !std::isfinite(cursorX)) return std::nullopt;
  const TelemetryTraceSeries& series = *trace.series;
  const LapTraceFractions& mapped = cache.fractions(trace);
  const std::size_t count = mapped.fraction.size();
  if (count < 2) return std::nullopt;
  const double start = window.start;
  const double scale = size.width() / window.span();
  const auto xAt = [&](std::size_t k) { return (mapped.fraction[k] - start) * scale; };

  // The first pair of neighbouring mapped points with x0 ≤ cursor ≤ x1. Along a lap whose distance never
  // runs backwards that pair sits where x first reaches the cursor; otherwise every pair is tried in turn.
  std::optional<std::size_t> later;
  if (mapped.ascending) {
    // Finds the first point whose x is at or beyond the cursor. With x at 0, 100 and 200 and the
    // cursor at 150, lo ends at 2 and the pair is points 1 and 2. If lo reaches count, the cursor
    // is past the last point.
    std::size_t lo = 0;
    std::size_t hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (xAt(mid) < cursorX) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < count) {
      if (lo > 0) {
        // The first point has no predecessor, so it counts only when the cursor is exactly on it;
        // the pair is then points 0 and 1.
        later = lo;
      } else if (xAt(0) == cursorX) {
        later = 1;
      }
    }
  } else {
    for (std::size_t k = 1; k < count; ++k) {
      // Pairs that run backwards can't match, since x must not fall from the first to the second.
      if (xAt(k - 1) <= cursorX && cursorX <= xAt(k)) {
        later = k;
        break;
      }
    }
  }
  if (!later) return std::nullopt;
  const double x0 = xAt(*later - 1);
  const double x1 = xAt(*later);
  const std::size_t i0 = mapped.index[*later - 1];
  const std::size_t i1 = mapped.index[*later];
  const auto& points = series.points();
  // Share of the way from the earlier to the later point. Two points at the same x would divide by
  // zero, so the earlier one is taken.
  const double e = x1 - x0 > 0 ? (cursorX - x0) / (x1 - x0) : 0.0;
  // The time since the earlier point is estimated from that share. For points 1000 ms apart and a
  // window of 400 ms, halfway means 500 ms, so there is no dot.
  if (const auto hold = series.holdWindow();
      hold && static_cast<double>(points.timeAt(i1) - points.timeAt(i0)) * e > static_cast<double>(hold->count())) {
    return std::nullopt;
  }
  const double v0 = points.valueAt(i0);
  const double v1 = points.valueAt(i1);
  // A stepped value stays at the earlier point until the cursor reaches the later one; other
  // series are interpolated, so 10 and 20 at 0.25 give 12.5.
  const double value = series.stepped() ? (e >= 1 ? v1 : v0) : v0 + (v1 - v0) * e;
  if (!std::isfinite(value)) return std::nullopt;
  return yOf(size.height(), normalise(value));
}

void paintLapLineCursorLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                             LapTraceThinningCache& cache) {
  const auto cursorX = lapChartCursorX(inputs.cursorFraction, inputs.window, size.width());
  if (!cursorX) return;
  paintLapChartCursor(painter, size, inputs.cursorColor, *cursorX);
  // The cursor line is already drawn by now, so a missing series or crossing costs only the dot.
  if (inputs.traces.empty() || !inputs.traces.front().series) return;
  const LapChartTrace& first = inputs.traces.front();
  const TelemetryTraceSeries& scale = *first.series;
  // Uses the same scale as the trace layer, so that the dot sits on the line.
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

// The largest distance from zero in any series, so -0.3 to 0.5 gives 0.5. It is taken over whole
// series, not the zoom window, so the vertical scale stays put while zooming. Missing series and
// limits that aren't finite are passed over, which can leave 0.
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
  // Zero lands in the middle, and the factor 1.08 leaves a margin at both ends: with an extent of
  // 0.5, the value 0.5 gives about 0.963 and -0.5 about 0.037. With no extent, the check above
  // puts every value on the middle line.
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
  // Drawn before the primary trace, so its translucent fills lie over these lines. They are joined
  // straight from point to point, without steps or hold breaks.
  for (const auto& trace : inputs.others) {
    if (!trace.series) continue;
    const auto& points = cache.thinned(trace, size.width());
    if (points.size() < 2) continue;
    painter.setPen(QPen(trace.color, 1.0));
    painter.drawPath(pathOf(
        buildTracePieces(points, size, normalise, TraceXMap(trace, inputs.window, size.width()), false, std::nullopt)));
  }
  if (inputs.primary.series) {
    const auto& points = cache.thinned(inputs.primary, size.width());
    // Both areas are built in one pass over the same x positions: negative deltas go to gained,
    // positive ones to lost, and the other outline stays on the zero line meanwhile.
    QPainterPath gained;
    QPainterPath lost;
    int pairs = 0;
    double lastX = 0;
    const TraceXMap xOf(inputs.primary, inputs.window, size.width());
    for (const auto& point : points) {
      if (!std::isfinite(point.value)) continue;
      const auto x = xOf(point.elapsedMs);
      if (!x || !std::isfinite(*x)) continue;
      const double px = held(*x);
      const double y = yOf(size.height(), normalise(point.value));
      if (pairs == 0) {
        // Both outlines start on the zero line at the first usable x, so their left edges are
        // vertical.
        gained.moveTo(px, y0);
        lost.moveTo(px, y0);
      }
      // From -0.1 to +0.2, gained slopes back to the zero line while lost rises from it over the
      // same stretch, so the fills never cover each other.
      gained.lineTo(px, point.value < 0 ? y : y0);
      lost.lineTo(px, point.value > 0 ? y : y0);
      lastX = px;
      ++pairs;
    }
    // One usable point encloses no area. Otherwise both outlines drop to the zero line at the last
    // x before closing; closing straight from the last point would cut across the fill.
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

// Draws the line alone, without a dot, and so needs no cache. Without a cursor position in the
// window's terms it draws nothing.
void paintLapDeltaCursorLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs) {
  if (const auto x = lapChartCursorX(inputs.cursorFraction, inputs.window, size.width())) {
    paintLapChartCursor(painter, size, inputs.cursorColor, *x);
  }
}

}  // namespace quorvane::desktop
