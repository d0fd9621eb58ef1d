/*
 * Converts between time in a lap and place on the distance axis through the lap's distance
 * profile, in both directions and under the same checks.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_distance.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvane::desktop {

LapTraceFractionAt lapTraceDistanceMapping(lap_timing::LapDeltaReferenceLap::Ptr profile, std::int64_t startMs,
                                           std::optional<double> totalMetres) {
  if (!profile || !totalMetres || !(*totalMetres > 0) || !std::isfinite(*totalMetres)) return nullptr;
  const double total = *totalMetres;
  // The mapping holds its own share of the profile, so it can outlive the caller's pointer. With
  // startMs 1000 and a total of 4000 m, time 31000 asks for the distance at 30 s; 1000 m there
  // gives 0.25.
  return std::make_shared<const std::function<std::optional<double>(std::int64_t)>>(
      [profile = std::move(profile), startMs, total](std::int64_t timeMs) -> std::optional<double> {
        const auto distance = profile->distanceAtElapsed(std::chrono::milliseconds(timeMs - startMs));
        if (!distance) return std::nullopt;
        return *distance / total;
      });
}

std::optional<lap_timing::Micros> lapChartSeekElapsed(const LapChartWindow& window, double widthFraction,
                                                      const lap_timing::LapDeltaReferenceLap::Ptr& profile,
                                                      std::optional<double> totalMetres) {
  if (!profile || !totalMetres || !(*totalMetres > 0) || !std::isfinite(*totalMetres)) return std::nullopt;
  // Points before or after the lap are held to its ends before they become metres.
  const double point = std::clamp(window.axisPointAt(widthFraction), 0.0, 1.0);
  return profile->elapsedAtDistance(point * *totalMetres);
}

}  // namespace quorvane::desktop
