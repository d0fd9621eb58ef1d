#pragma once

// Where the charts meet a lap's distance profile: a trace's point times placed on the distance axis, and
// the time a seek on a chart lands on.

#include <cstdint>
#include <optional>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"

namespace quorvane::desktop {

// A trace's mapping through a lap's profile: the distance reached at t − startMs over the axis's total
// distance. None without a profile or without a positive total; the trace then falls back to time.
LapTraceFractionAt lapTraceDistanceMapping(lap_timing::LapDeltaReferenceLap::Ptr profile, std::int64_t startMs,
                                           std::optional<double> totalMetres);

// The elapsed time in the lap under a fraction of the chart's visible width, read from the subject lap's
// profile; none without a profile, a positive total, or a time at that distance (the page then seeks by
// the fraction of the playback window, `window.axisPointAt`).
std::optional<lap_timing::Micros> lapChartSeekElapsed(const LapChartWindow& window, double widthFraction,
                                                      const lap_timing::LapDeltaReferenceLap::Ptr& profile,
                                                      std::optional<double> totalMetres);

}  // namespace quorvane::desktop
