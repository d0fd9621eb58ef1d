/*
 * Prepares what the lap delta row shows: its title, axis labels and filled trace, or a notice when
 * there is nothing to plot. lapDeltaRow decides between no row, a notice and a chart, and takes
 * its labels from lapDeltaExtent. The legend is computed separately because it depends on the
 * cursor, whereas the model does not.
 */
#include "desktop/features/lap_analysis/rows/lap_delta_row.h"

#include <QLabel>
#include <algorithm>
#include <cmath>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/lap_analysis/rows/lap_row_text.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {
namespace lap_delta_row {
namespace {

constexpr double kChartHeight = 132;
constexpr double kNoticeHeight = 96;
// Adds 8% beyond the largest delta, so a peak of 0.50 s gives an extent of 0.54 s.
constexpr double kExtentHeadroom = 1.08;
constexpr double kNoticeTextSize = 12;

}  // namespace
}  // namespace lap_delta_row

using namespace lap_delta_row;

std::optional<LapDeltaRowModel> lapDeltaRow(const LapDeltaRowInputs& inputs, const l10n::AppLocalizations& texts) {
  if (!inputs.hasLapOutline) return std::nullopt;
  LapDeltaRowModel model;
  if (!inputs.base || !inputs.hasDeltaSeries || inputs.traces.empty()) {
    model.title = lapRowText(texts.delta());
    model.height = kNoticeHeight;
    // A missing base lap takes precedence; with a base present, a lack of series or traces gives
    // the GPS text. Labels and the filled index keep their defaults in a notice.
    model.notice = lapRowText(inputs.base ? texts.analysisLapNoGps() : texts.desktopLapAnalysisNoReference());
    return model;
  }
  const auto& base = *inputs.base;
  // An optimal base with a label is titled by that label alone. Any other base shows its lap
  // number, followed by the label if it has one.
  if (base.optimal && base.sourceLabel) {
    model.title = lapRowText(texts.analysisMapDeltaReferenceNamed(base.sourceLabel->toStdString()));
  } else {
    model.title = lapRowText(texts.analysisMapDeltaReference(base.lapNumber));
    if (base.sourceLabel) model.title += QStringLiteral(" · ") + *base.sourceLabel;
  }
  // One extent serves both labels, so the axis reads the same distance above and below zero. If
  // the conversion yields nothing, both are built from zero.
  const auto extentMicros = secondsAsMicroseconds(lapDeltaExtent(inputs.traces)).value_or(std::chrono::microseconds(0));
  const QString extent = QString::fromStdString(formatSecondsHundredths(extentMicros));
  model.topLabel = QStringLiteral("+") + extent;
  model.bottomLabel = QStringLiteral("-") + extent;
  std::vector<std::string> keys;
  // Keys keep the order of the traces, so positions in the two lists match.
  for (const auto& trace : inputs.traces) keys.push_back(trace.key);
  model.filled = lapFilledDeltaIndex(keys, inputs.subjectKey, base.key);
  model.height = kChartHeight;
  return model;
}

double lapDeltaExtent(const std::vector<LapDeltaRowTrace>& traces) {
  double extent = 0;
  for (const auto& trace : traces) {
    if (!trace.series) continue;
    // Both bounds count by magnitude: a trace from -0.80 to +0.30 s contributes 0.80, giving 0.864
    // with headroom. Without a finite bound the result is 0.
    for (const double bound : {trace.series->maxValue(), trace.series->minValue()}) {
      if (std::isfinite(bound)) extent = std::max(extent, std::abs(bound));
    }
  }
  return extent * kExtentHeadroom;
}

std::vector<LapRowLegendEntry> lapDeltaLegend(const std::vector<LapDeltaRowTrace>& traces,
                                              std::optional<std::int64_t> cursorMs) {
  std::vector<LapRowLegendEntry> entries;
  if (traces.empty() || !cursorMs) return entries;
  entries.reserve(traces.size());
  for (const auto& trace : traces) {
    std::optional<double> value;
    // Each trace is read at its own instant for the cursor time; without a mapping or a result the
    // value stays empty.
    const auto instant = trace.alignedInstant ? trace.alignedInstant(*cursorMs) : std::nullopt;
    if (instant && trace.series) {
      if (const auto point = trace.series->pointAt(*instant)) {
        const auto hold = trace.series->holdWindow();
        // A sample older than the series' hold window no longer describes the instant.
        if (!hold || *instant - point->elapsedMs <= hold->count()) value = point->value;
      }
    }
    // An entry is added even without a value, so the legend keeps one entry per trace, in trace
    // order, while the cursor moves.
    entries.push_back({trace.color, lapRowText(formatLapDeltaSeconds(value, true))});
  }
  return entries;
}

QWidget* makeLapRowNotice(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text makes the label show any markup characters in the message literally.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(desktopTheme().fontOfSize(kNoticeTextSize));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, desktopTheme().colors().mutedText);
  label->setPalette(palette);
  return label;
}

}  // namespace quorvane::desktop
