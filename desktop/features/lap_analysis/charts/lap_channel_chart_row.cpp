/*
 * Joins a channel's own value formatting to the generic chart stack: one function builds the row
 * and its widgets once, the other works out the legend's texts for each cursor position.
 */
#include "desktop/features/lap_analysis/charts/lap_channel_chart_row.h"

namespace quorvane::desktop {

QString lapChartRowKey(std::string_view id) {
  return QStringLiteral("lap-analysis-chart-") + QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

std::vector<LapChartLegendEntry> lapChannelLegendEntries(const LapChannelDescriptor& channel,
                                                         const std::vector<LapLegendLap>& laps,
                                                         std::optional<std::int64_t> cursorMs) {
  std::vector<LapChartLegendEntry> entries;
  if (laps.size() < 2 || !cursorMs) return entries;
  entries.reserve(laps.size());
  for (const auto& lap : laps) {
    // A lap without the series or the aligned instant still gets an entry, made from nullopt, so
    // entry i stays the entry of lap i.
    const std::optional<double> value =
        lap.series && lap.alignedInstantMs ? lapChartLegendValue(*lap.series, lap.alignedInstantMs) : std::nullopt;
    entries.push_back({lap.color, QString::fromStdString(channel.formatValue(value))});
  }
  return entries;
}

LapChannelChartRow makeLapChannelChartRow(const LapChannelDescriptor& channel, LapLineTraceInputs inputs) {
  LapChannelChartRow made;
  made.row.title = QString::fromStdString(channel.chartTitle());
  made.row.height = LapChartRow::kChannelRowHeight;
  made.row.key = lapChartRowKey(channel.id);
  // Without a series both axis labels stay unset, and the stack's gutter then draws none.
  if (channel.series) {
    made.row.topLabel = QString::fromStdString(channel.formatValue(channel.series->maxValue()));
    made.row.bottomLabel = QString::fromStdString(channel.formatValue(channel.series->minValue()));
  }
  // Both widgets start without a parent; LapChartStack::setRows adopts them with the row.
  made.chart = new LapLineTraceChart();
  made.chart->setInputs(std::move(inputs));
  made.legend = new LapChartLegend();
  made.row.chart = made.chart;
  made.row.legend = made.legend;
  return made;
}

}  // namespace quorvane::desktop
