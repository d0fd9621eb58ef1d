/*
 * Turns gestures, cursor times and stored row keys into windows, positions and labels for the lap
 * charts, without keeping any state except the last scale of a pinch. A scroll or pinch first
 * yields a focus in row widths, which lapChartZoomOnAxis must convert to the lap axis before
 * zoomed can use it. A cursor time becomes a lap fraction, which lapChartWindowFollowing tests
 * against the window to decide whether to recentre. Unusable input gives an empty result or the
 * unchanged window.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_window.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::desktop {

// Window [0.2, 0.6] with factor 0.5 and focus 0.3 becomes [0.25, 0.45]: the focus stays a quarter
// of the way across.
LapChartWindow LapChartWindow::zoomed(double factor, double focus) const {
  // A gesture that reports nothing measurable leaves the window as it is.
  if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(focus)) return *this;
  const double oldSpan = span();
  // Clamped before the start is derived, so the focus also holds its place when the span hits a
  // limit.
  const double newSpan = std::clamp(factor * oldSpan, kNarrowestSpan, 1.0);
  // A degenerate window has no point to keep in place; it grows from its start.
  const double newStart = oldSpan > 0 ? focus - (focus - start) * newSpan / oldSpan : start;
  // At a lap edge the window shifts and keeps its new span instead of being cut short.
  if (newStart < 0) return {0.0, newSpan};
  if (newStart + newSpan > 1) return {1.0 - newSpan, 1.0};
  return {newStart, newStart + newSpan};
}

// For example, [0.4, 0.6] centred on 0.95 stops at [0.8, 1].
LapChartWindow LapChartWindow::centredOn(double x) const {
  if (!std::isfinite(x)) return *this;
  const double s = span();
  double newStart = x - s / 2;
  if (newStart < 0) newStart = 0;
  if (newStart + s > 1) newStart = 1 - s;
  return {newStart, newStart + s};
}

bool LapChartWindow::holds(double x) const {
  const double margin = 0.02 * span();
  return x >= start + margin && x <= end - margin;
}

std::optional<double> LapChartWindow::project(std::optional<double> x) const {
  const double s = span();
  if (!x || !(s > 0)) return std::nullopt;
  return (*x - start) / s;
}

double LapChartWindow::axisPointAt(double widthFraction) const {
  return start + std::clamp(widthFraction, 0.0, 1.0) * span();
}

std::optional<LapChartWindow> lapChartWindowFollowing(const LapChartWindow& window, std::optional<double> cursor) {
  if (!window.isZoomed() || !cursor || !std::isfinite(*cursor)) return std::nullopt;
  if (window.holds(*cursor)) return std::nullopt;
  const LapChartWindow centred = window.centredOn(*cursor);
  // Near a lap edge the cursor can sit in the margin with no room to move: [0, 0.2] and cursor
  // 0.001 recentre to the same window.
  if (centred == window) return std::nullopt;
  return centred;
}

std::optional<double> lapChartCursorFraction(std::optional<std::int64_t> cursorMs, std::int64_t lapStartMs,
                                             std::int64_t lapDurationMs,
                                             const std::function<std::optional<double>(std::int64_t)>& analyzedFraction) {
  if (!cursorMs) return std::nullopt;
  const std::int64_t elapsed = *cursorMs - lapStartMs;
  std::optional<double> fraction;
  if (analyzedFraction) fraction = analyzedFraction(elapsed);
  // A non-finite mapping also falls back to time: 30,000 ms into a 120,000 ms lap gives 0.25.
  if (!fraction || !std::isfinite(*fraction)) {
    if (lapDurationMs < 1) return std::nullopt;
    fraction = static_cast<double>(elapsed) / static_cast<double>(lapDurationMs);
  }
  return std::clamp(*fraction, 0.0, 1.0);
}

std::optional<LapChartZoom> lapChartScrollZoom(bool modifierHeld, bool scrollsDown, double x, double width) {
  if (!modifierHeld || !(width > 0)) return std::nullopt;
  // The two factors are reciprocal, so a step out undoes a step in unless a span limit intervened.
  return LapChartZoom{scrollsDown ? 1.2 : 1.0 / 1.2, std::clamp(x / width, 0.0, 1.0)};
}

std::optional<LapChartZoom> LapChartPinch::update(double scale, double x, double width) {
  if (!(scale > 0) || !(width > 0) || !std::isfinite(scale)) return std::nullopt;
  // lastScale_ stays put here, so slow movement adds up: 1.01 is ignored, then 1.03 reports 1 /
  // 1.03.
  if (std::abs(scale - lastScale_) < 0.02) return std::nullopt;
  const LapChartZoom zoom{lastScale_ / scale, std::clamp(x / width, 0.0, 1.0)};
  lastScale_ = scale;
  return zoom;
}

LapChartZoom lapChartZoomOnAxis(const LapChartZoom& rowZoom, const LapChartWindow& window) {
  // Focus 0.5 in window [0.2, 0.6] becomes axis point 0.4.
  return {rowZoom.factor, window.start + rowZoom.focus * window.span()};
}

int lapChartRulerStep(double visibleMetres) {
  static constexpr std::array<int, 7> kSteps{100, 200, 250, 500, 1000, 2000, 5000};
  for (const int step : kSteps) {
    // 1,500 visible metres make 15 steps of 100 but 7.5 of 200, so 200 is chosen.
    if (visibleMetres / step <= 8) return step;
  }
  return 5000;
}

std::vector<double> lapChartRulerTicks(double totalMetres, const LapChartWindow& window) {
  std::vector<double> ticks;
  if (!(totalMetres > 0) || !std::isfinite(totalMetres)) return ticks;
  const double step = lapChartRulerStep(window.span() * totalMetres);
  const double from = window.start * totalMetres;
  const double to = window.end * totalMetres;
  // Products like 0.6 × 1,000 land a hair off the tick they name; that hair must not drop an end tick.
  const double slack = 1e-9 * std::max(1.0, totalMetres);
  // Starts at the multiple at or below the window's start; for 1,250 to 2,500 m that is 1,200,
  // which is skipped, leaving 1,400 to 2,400.
  for (double tick = std::floor(from / step) * step; tick <= to + slack; tick += step) {
    if (tick < from - slack) continue;
    ticks.push_back(tick);
  }
  return ticks;
}

std::string lapChartZoomLabel(const LapChartWindow& window, std::optional<double> totalMetres) {
  const auto whole = [](double v) { return std::to_string(static_cast<long long>(std::llround(v))); };
  if (totalMetres && *totalMetres > 0 && std::isfinite(*totalMetres)) {
    return whole(window.start * *totalMetres) + "\u2013" + whole(window.end * *totalMetres) + " m";
  }
  return whole(window.start * 100) + "\u2013" + whole(window.end * 100) + " %";
}

std::vector<std::size_t> lapChartMemberOrder(const std::vector<std::string>& builtKeys,
                                             const std::vector<std::string>& storedOrder) {
  std::vector<std::size_t> order;
  order.reserve(builtKeys.size());
  // Each row is placed once even if its key is stored twice. Built A, B, C with stored C, X, A
  // gives 2, 0, 1.
  std::vector<bool> taken(builtKeys.size(), false);
  for (const auto& key : storedOrder) {
    for (std::size_t i = 0; i < builtKeys.size(); ++i) {
      if (!taken[i] && builtKeys[i] == key) {
        taken[i] = true;
        order.push_back(i);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < builtKeys.size(); ++i) {
    if (!taken[i]) order.push_back(i);
  }
  return order;
}

std::optional<std::vector<std::string>> lapChartReorderedKeys(std::vector<std::string> keys, int from, int to) {
  const int count = static_cast<int>(keys.size());
  if (from < 0 || from >= count || to < 0 || to >= count) return std::nullopt;
  std::string moved = std::move(keys[static_cast<std::size_t>(from)]);
  keys.erase(keys.begin() + from);
  // Since the row is already erased, `to` is its final index: moving 0 to 2 in A, B, C, D gives B,
  // C, A, D.
  keys.insert(keys.begin() + to, std::move(moved));
  return keys;
}

std::optional<double> lapChartLegendValue(const TelemetryTraceSeries& series, std::optional<std::int64_t> instantMs) {
  if (!instantMs) return std::nullopt;
  const auto point = series.pointAt(*instantMs);
  if (!point) return std::nullopt;
  // A point exactly as old as the hold window still counts; without a hold window its age does not
  // matter.
  if (const auto hold = series.holdWindow(); hold && *instantMs - point->elapsedMs > hold->count()) {
    return std::nullopt;
  }
  return point->value;
}

}  // namespace quorvane::desktop
