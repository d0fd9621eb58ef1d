#pragma once

// The arithmetic of the lap charts: the visible window on the lap axis (a fraction 0 … 1 of the subject
// lap's distance, or of its duration without a distance profile), zooming and following the cursor, the
// distance ruler's ticks, the zoom chip's text and the stored order of the rows. Plain values only, so the
// page and the stack share one definition and tests need no widgets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
class TelemetryTraceSeries;
}

namespace quorvane::desktop {

struct LapChartWindow {
  double start = 0.0;
  double end = 1.0;

  static constexpr double kNarrowestSpan = 0.02;

  double span() const { return end - start; }
  bool isZoomed() const { return start > 0.0 || end < 1.0; }

  // A factor above 1 widens the window, below 1 narrows it; the span stays within [0.02, 1] and the lap-axis
  // point under `focus` keeps its place on screen unless an edge of the lap stops it.
  LapChartWindow zoomed(double factor, double focus) const;
  // Same span, centred on x as far as the lap's ends allow.
  LapChartWindow centredOn(double x) const;
  // Whether x lies inside the window by at least 2 % of its span from either edge.
  bool holds(double x) const;
  // The window fraction of a lap-axis fraction, unclamped: points outside land below 0 or above 1.
  std::optional<double> project(std::optional<double> x) const;
  // The lap-axis point under a fraction of the visible width (clamped to the width).
  double axisPointAt(double widthFraction) const;

  bool operator==(const LapChartWindow&) const = default;
};

// The window a zoomed chart moves to so that the cursor stays in sight: none when the window is full, the
// cursor is unknown, the window still holds it, or centring would not change it.
std::optional<LapChartWindow> lapChartWindowFollowing(const LapChartWindow& window, std::optional<double> cursor);

// The cursor as a lap-axis fraction, clamped to [0, 1]. `analyzedFraction` maps the elapsed time in the
// lap to a distance fraction when there is a distance axis; without it, or when it gives none, the elapsed
// time over the lap's duration serves, and a lap shorter than 1 ms gives none.
std::optional<double> lapChartCursorFraction(std::optional<std::int64_t> cursorMs, std::int64_t lapStartMs,
                                             std::int64_t lapDurationMs,
                                             const std::function<std::optional<double>(std::int64_t)>& analyzedFraction);

// A zoom request from a row: a factor and the focus.
struct LapChartZoom {
  double factor = 1.0;
  double focus = 0.0;

  bool operator==(const LapChartZoom&) const = default;
};

// Control- or Meta-scroll over a row `width` wide at x: out (1.2) when the wheel moves down, in otherwise;
// the focus is the fraction of the width. None without the modifier or width.
std::optional<LapChartZoom> lapChartScrollZoom(bool modifierHeld, bool scrollsDown, double x, double width);

// A pinch gesture over a row: steps under 0.02 of scale are ignored; spreading the fingers narrows.
class LapChartPinch {
 public:
  void begin() { lastScale_ = 1.0; }
  std::optional<LapChartZoom> update(double scale, double x, double width);

 private:
  double lastScale_ = 1.0;
};

// A row's zoom, whose focus is a fraction of the row's width, with the focus turned into a lap-axis point.
LapChartZoom lapChartZoomOnAxis(const LapChartZoom& rowZoom, const LapChartWindow& window);

// The ruler's step: the first of 100, 200, 250, 500, 1,000, 2,000 and 5,000 m giving at most eight steps
// over the visible distance; 5,000 m when none does.
int lapChartRulerStep(double visibleMetres);
// The ruler's ticks in metres: every multiple of the step inside the window, both ends included.
std::vector<double> lapChartRulerTicks(double totalMetres, const LapChartWindow& window);

// The zoom chip's range: whole metres "1000–2000 m" with a distance, else percent of the lap "25–50 %".
std::string lapChartZoomLabel(const LapChartWindow& window, std::optional<double> totalMetres);

// The order rows are shown in: the stored keys first, in stored order (keys without a row skipped), then
// the rows the stored order does not name, as built. Returns indexes into `builtKeys`.
std::vector<std::size_t> lapChartMemberOrder(const std::vector<std::string>& builtKeys,
                                             const std::vector<std::string>& storedOrder);
// The keys after moving the row at `from` to its final position `to`; none when either index is outside.
std::optional<std::vector<std::string>> lapChartReorderedKeys(std::vector<std::string> keys, int from, int to);

// A legend's value of one lap at an aligned instant: the series' last point at or before it, none when
// there is none or when the instant lies beyond the series' hold window after that point.
std::optional<double> lapChartLegendValue(const TelemetryTraceSeries& series, std::optional<std::int64_t> instantMs);

}  // namespace quorvane::desktop
