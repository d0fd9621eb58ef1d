#pragma once

// The delta row: the running time difference of every drawn lap against the base lap, one lap filled and
// the others as lines, with signed axis labels and a readout at the cursor. This file holds what the row
// shows besides the trace painter: its title and axis labels, the notice that stands in for the chart
// without a base lap or without a delta, and the readout's texts. Built from plain values.

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/telemetry_trace_series.h"
#include "desktop/features/lap_analysis/rows/lap_row_legend.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// One drawn lap's delta trace.
struct LapDeltaRowTrace {
  std::string key;
  QColor color;
  std::shared_ptr<const TelemetryTraceSeries> series;
  // The instant, on the analysed lap's clock, at which this lap had covered the distance the analysed lap
  // covered at the cursor time; none when it cannot be placed.
  std::function<std::optional<std::int64_t>(std::int64_t cursorMs)> alignedInstant;
};

struct LapDeltaRowBase {
  std::string key;
  std::int64_t lapNumber = 0;
  std::optional<QString> sourceLabel;   // where the lap comes from, when not this session
  bool optimal = false;                 // an optimal lap: its source label names it
};

struct LapDeltaRowInputs {
  bool hasLapOutline = false;
  bool hasDeltaSeries = false;
  std::optional<LapDeltaRowBase> base;
  std::vector<LapDeltaRowTrace> traces;   // drawing order
  std::string subjectKey;
};

struct LapDeltaRowModel {
  QString title;
  double height = 0;
  // Without a chart the row shows this centred text instead.
  std::optional<QString> notice;
  QString topLabel;
  QString bottomLabel;
  std::optional<std::size_t> filled;      // the trace drawn filled
};

// The row, or none when the lap has no outline.
std::optional<LapDeltaRowModel> lapDeltaRow(const LapDeltaRowInputs& inputs, const l10n::AppLocalizations& texts);

// The value at the top and bottom edges of the delta scale: the largest |bound| of the traces' series,
// times 1.08.
double lapDeltaExtent(const std::vector<LapDeltaRowTrace>& traces);

// Each trace's delta at the cursor ("+0.25s", "0.00s", "--" when there is no valid sample); empty
// without traces or without a cursor time.
std::vector<LapRowLegendEntry> lapDeltaLegend(const std::vector<LapDeltaRowTrace>& traces, std::optional<std::int64_t> cursorMs);

// The centred notice text a row shows in place of its chart.
QWidget* makeLapRowNotice(const QString& text, QWidget* parent);

}  // namespace quorvane::desktop
