#pragma once

// One telemetry channel as a row of the chart stack: the title, the key the stored order knows it by, the
// subject lap's extremes as axis labels, a line chart of every drawn lap and the per-lap read-out. The page
// keeps the chart and legend pointers to move their cursor and values without rebuilding the row.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"
#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"
#include "desktop/features/lap_analysis/lap_channel_descriptor.h"

namespace quorvane::desktop {

// "lap-analysis-chart-" and the id.
QString lapChartRowKey(std::string_view id);

// One drawn lap as the legend reads it: its colour, its series of the channel (none when it lacks the
// channel) and the instant on the subject lap's time base where it was at the cursor's distance.
struct LapLegendLap {
  QColor color;
  std::shared_ptr<const TelemetryTraceSeries> series;
  std::optional<std::int64_t> alignedInstantMs;
};

// A value per lap in drawn order ("--" where there is none); no entries with fewer than two laps or
// without a cursor time.
std::vector<LapChartLegendEntry> lapChannelLegendEntries(const LapChannelDescriptor& channel,
                                                         const std::vector<LapLegendLap>& laps,
                                                         std::optional<std::int64_t> cursorMs);

struct LapChannelChartRow {
  LapChartRow row;
  LapLineTraceChart* chart = nullptr;
  LapChartLegend* legend = nullptr;
};

// The chart draws `inputs`; the legend starts empty. The stack takes both widgets with the row.
LapChannelChartRow makeLapChannelChartRow(const LapChannelDescriptor& channel, LapLineTraceInputs inputs);

}  // namespace quorvane::desktop
