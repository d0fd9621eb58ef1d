#pragma once

// The painting of the lap charts: each drawn lap's line of one channel over a light grid, with the cursor
// and a dot where the cursor meets the subject lap's line; and the time delta around a zero line, the
// subject lap's filled green where it gains and red where it loses. Points are placed through the lap axis
// and the shared window, thinned to the pixels available, and stepped series keep their hold gaps.
//
// A chart draws in two layers: the traces (kept in a pixmap by the widgets) and, on top, the cursor. Both
// layers are plain functions over value inputs so that tests and benchmarks paint into a QImage.

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/features/session/domain/telemetry_trace_series.h"
#include "desktop/features/lap_analysis/charts/lap_chart_window.h"

class QPainter;

namespace quorvane::desktop {

// Maps a point's time (ms, subject lap's time base) to a lap-axis fraction. Traces compare it by identity,
// so a page that keeps one per lap and profile keeps the charts' pixmaps valid across rebuilds.
using LapTraceFractionAt = std::shared_ptr<const std::function<std::optional<double>(std::int64_t)>>;

// One lap's line in one chart.
struct LapChartTrace {
  std::shared_ptr<const TelemetryTraceSeries> series;
  QColor color;
  std::int64_t startMs = 0;  // the subject lap's start on the session clock
  std::int64_t endMs = 0;    // start plus this lap's own duration
  LapTraceFractionAt fractionAt;  // none: a point's place is its time fraction of [startMs, endMs]
  double strokeWidth = 1.0;       // 1.6 for the subject lap

  static constexpr double kSubjectStrokeWidth = 1.6;
};

// Whether two series are the same points drawn the same way: the very same object, or one sharing the
// other's packed arrays (a copy of a cached series).
bool sameLapTraceSeries(const TelemetryTraceSeries* a, const TelemetryTraceSeries* b);
// Same length and, index by index, the same series, colour and fraction mapping; spans and stroke widths
// are not compared.
bool sameLapTraces(const std::vector<LapChartTrace>& a, const std::vector<LapChartTrace>& b);

// Lines of a chart `width` wide hold at most round(clamp(width / 2, 64, 2048)) points.
int lapTraceThinnedCount(double width);

// The x of a point in a chart `width` wide; none when the trace maps it to nothing or has no span.
std::optional<double> lapTraceX(const LapChartTrace& trace, std::int64_t timeMs, const LapChartWindow& window,
                                double width);
// The cursor's x; none without a cursor fraction or for an empty window.
std::optional<double> lapChartCursorX(std::optional<double> cursorFraction, const LapChartWindow& window,
                                      double width);

// A stepped or joined line through the points; y = height × (1 − clamp(normalise(value), 0, 1)). Points
// without x, or with a value or x that is not a finite number, are left out; coordinates are held within
// ±10⁶ px so that a wild point cannot overflow the rasteriser.
QPainterPath lapTracePath(const std::vector<TelemetryTracePoint>& points, QSizeF size,
                          const std::function<double(double)>& normalise,
                          const std::function<std::optional<double>(std::int64_t)>& xOf, bool stepped,
                          std::optional<std::chrono::milliseconds> holdWindow);

// The points of a series that map to the lap axis: their indexes and fractions, in time order.
struct LapTraceFractions {
  std::vector<std::uint32_t> index;
  std::vector<double> fraction;
  bool ascending = true;  // never decreasing: the cursor's pair is found by bisection
};

// Thinned points by (series, span, width), and the lap-axis fractions of every point of a series for the
// cursor dot. A chart keeps one; entries not used by the latest layer are dropped with `retainUsed`.
class LapTraceThinningCache {
 public:
  // The trace's points within its span, thinned by its series' strategy for the width.
  const std::vector<TelemetryTracePoint>& thinned(const LapChartTrace& trace, double width);
  // The lap-axis fractions of the trace's points that have one.
  const LapTraceFractions& fractions(const LapChartTrace& trace);
  // Forgets entries not asked for since the previous call.
  void retainUsed();
  std::size_t thinnedEntries() const { return thinned_.size(); }

 private:
  using SeriesKey = std::tuple<const void*, const void*, std::size_t>;
  using ThinKey = std::tuple<SeriesKey, std::int64_t, std::int64_t, int, int>;
  using FractionKey = std::tuple<SeriesKey, const void*, std::int64_t, std::int64_t>;
  template <typename V>
  struct Entry {
    V value;
    bool used = true;
  };
  std::map<ThinKey, Entry<std::vector<TelemetryTracePoint>>> thinned_;
  std::map<FractionKey, Entry<LapTraceFractions>> fractions_;
};

struct LapLineTraceInputs {
  std::vector<LapChartTrace> traces;  // subject lap first, then the base lap, then the others
  std::optional<double> cursorFraction;
  QColor gridColor;
  QColor cursorColor;
  LapChartWindow window;

  // Whether the trace layer of `previous` can be reused: the cursor is not part of it.
  bool sameTraceLayer(const LapLineTraceInputs& previous) const;
  // Whether painting these inputs would differ from painting `previous`.
  bool needsRepaint(const LapLineTraceInputs& previous) const;
};

// Grid and lines.
void paintLapLineTraceLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                            LapTraceThinningCache& cache);
// The cursor line and the dot where it meets the subject lap's line.
void paintLapLineCursorLayer(QPainter& painter, QSizeF size, const LapLineTraceInputs& inputs,
                             LapTraceThinningCache& cache);
// The y of the cursor dot on the first trace, from its unthinned points; none off the line or in a gap.
std::optional<double> lapLineCrossingY(const LapChartTrace& trace, QSizeF size,
                                       const std::function<double(double)>& normalise, double cursorX,
                                       const LapChartWindow& window, LapTraceThinningCache& cache);

struct LapDeltaTraceInputs {
  LapChartTrace primary;             // the subject lap against the base lap, filled
  std::vector<LapChartTrace> others;  // further laps, as lines
  std::optional<double> cursorFraction;
  QColor zeroLineColor;
  QColor cursorColor;
  LapChartWindow window;

  bool sameTraceLayer(const LapDeltaTraceInputs& previous) const;
  bool needsRepaint(const LapDeltaTraceInputs& previous) const;
};

// The largest absolute delta over every series drawn.
double lapDeltaExtent(const LapDeltaTraceInputs& inputs);
// A delta's height as 0 … 1: zero at 0.5, the extent at 1/1.08 of the half height; 0.5 for a zero extent.
double lapDeltaNormalize(double extent, double value);

void paintLapDeltaTraceLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs,
                             LapTraceThinningCache& cache);
void paintLapDeltaCursorLayer(QPainter& painter, QSizeF size, const LapDeltaTraceInputs& inputs);

// The 1-pixel cursor line over the full height.
void paintLapChartCursor(QPainter& painter, QSizeF size, const QColor& color, double x);

// Delta fills: time lost against the base lap in red, time gained in green, both at 35 % opacity.
inline const QColor kLapDeltaLostColor{229, 72, 77};
inline const QColor kLapDeltaGainedColor{48, 209, 88};

}  // namespace quorvane::desktop
