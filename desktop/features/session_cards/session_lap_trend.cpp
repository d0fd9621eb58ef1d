/*
 * Draws the timed laps of a session as a small line chart with faster laps higher up, and turns a
 * mouse press into the choice of a lap. setRows filters the laps into plotted_, the list that
 * painting, hit testing and the accessible summary read. paintSessionLapTrend and
 * sessionLapTrendIndexAt have to agree on the horizontal spacing, or a press would choose another
 * lap than the one drawn there.
 */
#include "desktop/features/session_cards/session_lap_trend.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/trace_column_thinning.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_lap_trend {
namespace {

constexpr double kInset = 6;
constexpr double kBaselineGap = 14;
// Laps closer together than this are still drawn on a half-second scale, so small differences
// don't look large: 90000 and 90100 ms lie a fifth of the height apart.
constexpr double kMinimumRangeMs = 500;
constexpr double kMaximumRangeMs = 1073741824.0;  // 2^30

}  // namespace
}  // namespace session_lap_trend

using namespace session_lap_trend;

SessionLapTrendColours SessionLapTrendColours::fromTheme(bool allTimeBest) {
  const auto& c = desktopTheme().colors();
  return {c.mutedText, c.outline, allTimeBest ? kAllTimeBestAccent : kSessionBestAccent, c.primary, kOutlierAmber,
          c.mutedText};
}

// Gives the lap nearest to x, clamped to the first and last one. With 5 laps and a width of 212
// the spacing is 50, so x = 120 gives 114 / 50 = 2.28 and index 2. An empty chart gives 0 as well,
// so callers must rule that out before they index with it.
int sessionLapTrendIndexAt(int count, double x, double width) {
  if (count <= 1) return 0;
  // A chart this narrow has no spacing between laps to divide by.
  if (width <= 2 * kInset) return 0;
  const double spacing = (width - 2 * kInset) / (count - 1);
  const double index = std::round((x - kInset) / spacing);
  return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count - 1)));
}

void paintSessionLapTrend(QPainter& painter, QSizeF size, const std::vector<SessionLapTrendRow>& plotted,
                          const std::optional<std::string>& selectedLapKey, const SessionLapTrendColours& colours,
                          const QString& firstLabel, const QString& lastLabel) {
  const std::size_t n = plotted.size();
  // A single lap would make xAt divide by zero.
  if (n <= 1) return;
  double fastest = 0, slowest = 0;
  bool any = false;
  for (const auto& row : plotted) {
    // Outliers stay out of the scale, since one very slow lap would press all the others against
    // the top.
    if (row.isOutlier) continue;
    const double d = static_cast<double>(row.lap.durationMs);
    fastest = any ? std::min(fastest, d) : d;
    slowest = any ? std::max(slowest, d) : d;
    any = true;
  }
  // With outliers alone there is no scale, and not even the baseline or the labels are drawn.
  if (!any) return;
  const double range = std::min(std::max(slowest - fastest, kMinimumRangeMs), kMaximumRangeMs);
  const double w = size.width();
  const double h = size.height() - kInset - kBaselineGap;
  const double baseline = size.height() - kBaselineGap;
  const auto xAt = [&](std::size_t i) {
    return kInset + static_cast<double>(i) * (w - 2 * kInset) / static_cast<double>(n - 1);
  };
  // The fastest lap lies at kInset and one slower by the full range on the baseline. At a height
  // of 120, h is 100 and the baseline 106; with a range of 500, a lap 250 ms behind the fastest
  // lies at 56.
  const auto yAt = [&](double d) { return kInset + (d - fastest) * h / range; };

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(colours.baseline, 1));
  painter.drawLine(QPointF(kInset, baseline), QPointF(w - kInset, baseline));

  std::vector<QPointF> trace;
  trace.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Skipped laps keep their column, because xAt takes the index in plotted; the line runs
    // straight across the gap.
    if (plotted[i].isOutlier) continue;
    trace.emplace_back(xAt(i), yAt(static_cast<double>(plotted[i].lap.durationMs)));
  }
  // More laps than pixel columns: the line keeps each column's fastest and slowest lap.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Measured in device pixels: a chart 300 wide at a ratio of 2 is thinned from 601 points on.
  if (static_cast<double>(trace.size()) > w * ratio) trace = thinTraceByPixelColumn(trace, ratio);
  painter.setBrush(Qt::NoBrush);
  // Square caps close the joints between segments and, unlike round ones, cost no curve per segment.
  painter.setPen(QPen(colours.line, 1.2, Qt::SolidLine, Qt::SquareCap));
  // Segment by segment: a zigzag of many laps stroked as one polyline makes the rasteriser resolve every
  // self-crossing of the outline, which costs far more than the separate segments.
  std::vector<QLineF> segments;
  segments.reserve(trace.size());
  for (std::size_t i = 1; i < trace.size(); ++i) segments.emplace_back(trace[i - 1], trace[i]);
  painter.drawLines(segments.data(), static_cast<int>(segments.size()));

  // Runs after the line so that the marks lie on top of it, and over all laps, including those the
  // thinning took out of the trace.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& row = plotted[i];
    const bool selected = selectedLapKey && *selectedLapKey == sessionLapKey(row.lap);
    if (row.isOutlier) {
      const double radius = selected ? 3.5 : 2.5;
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(colours.outlier, 1.2));
      // An outlier has no place on the scale, so it is a hollow ring on the baseline; selection
      // only widens it from 2.5 to 3.5.
      painter.drawEllipse(QPointF(xAt(i), baseline), radius, radius);
      continue;
    }
    const QPointF at(xAt(i), yAt(static_cast<double>(row.lap.durationMs)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(row.lap.isBest ? colours.best : colours.line);
    const double radius = row.lap.isBest ? 3.5 : 2;
    painter.drawEllipse(at, radius, radius);
    if (selected) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(colours.selection, 1.5));
      painter.drawEllipse(at, 5.5, 5.5);
    }
  }

  const QFont font = desktopTheme().fontOfSize(9, 400, QStringLiteral("JetBrainsMono"));
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(colours.label);
  // drawText places text by its baseline, hence the ascent added below; the text's lower edge then
  // meets the bottom of the chart.
  const double top = size.height() - metrics.height();
  painter.drawText(QPointF(kInset, top + metrics.ascent()), firstLabel);
  painter.drawText(QPointF(w - kInset - metrics.horizontalAdvance(lastLabel), top + metrics.ascent()), lastLabel);
  painter.restore();
}

SessionLapTrend::SessionLapTrend(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("session-lap-trend"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  refresh();
}

void SessionLapTrend::setRows(SessionLapTrendRows rows) {
  if (rows == rows_) return;
  rows_ = std::move(rows);
  // Cleared before the null check, so null rows leave an empty chart.
  plotted_.clear();
  if (rows_) {
    for (const auto& row : *rows_) {
      if (row.lap.type == SessionLapType::timed) plotted_.push_back(row);
    }
  }
  // The height depends on whether there is anything to plot, so it is settled again for the new
  // rows.
  refresh();
  requestRepaint();
}

void SessionLapTrend::setAllTimeBest(bool allTimeBest) {
  if (allTimeBest == allTimeBest_) return;
  allTimeBest_ = allTimeBest;
  requestRepaint();
}

void SessionLapTrend::setSelectedLapKey(std::optional<std::string> key) {
  if (key == selectedLapKey_) return;
  selectedLapKey_ = std::move(key);
  requestRepaint();
}

void SessionLapTrend::setChartHeight(std::optional<int> height) {
  height_ = height;
  refresh();
}

QSize SessionLapTrend::sizeHint() const {
  if (isEmptyChart()) return {0, 0};
  return {200, height_.value_or(120)};
}

void SessionLapTrend::refresh() {
  if (isEmptyChart()) {
    setFixedHeight(0);
  } else if (height_) {
    setFixedHeight(*height_);
  } else {
    // Undoes an earlier setFixedHeight, which sets both limits; without this a chart that was once
    // empty would stay at height 0.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  // Assistive technology reads the chart as one image with its summary.
  QString label;
  if (const auto* texts = l10n::appLocalizationsOf(this); texts && !isEmptyChart()) {
    // Starts from the first lap so that the summary has a number even if no lap is marked best;
    // among several, the last one counts.
    std::int64_t fastestLap = plotted_.front().lap.number;
    for (const auto& row : plotted_) {
      if (row.lap.isBest) fastestLap = row.lap.number;
    }
    label = QString::fromStdString(
        texts->desktopSessionLapTrendSemantics(static_cast<std::int64_t>(plotted_.size()), fastestLap));
  }
  // An empty chart, or one without a catalogue, gets an empty name, which also clears an earlier
  // summary.
  setAccessibleName(label);
  updateGeometry();
}

void SessionLapTrend::requestRepaint() {
  // Counts requests, as Qt may merge several updates into one paint event.
  ++repaintRequests_;
  update();
}

void SessionLapTrend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (plotted_.size() <= 1) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The laps run left to right in every language, as every time axis does.
  paintSessionLapTrend(painter, size(), plotted_, selectedLapKey_, SessionLapTrendColours::fromTheme(allTimeBest_),
                       QString::fromStdString(texts->lapNumberShort(plotted_.front().lap.number)),
                       QString::fromStdString(texts->lapNumberShort(plotted_.back().lap.number)));
}

void SessionLapTrend::mousePressEvent(QMouseEvent* event) {
  if (isEmptyChart() || !onSelectLap_) return;
  const double x = event->position().x();
  const int index = sessionLapTrendIndexAt(static_cast<int>(plotted_.size()), x, width());
  // The index is within plotted_, since the empty chart has returned above and the result is
  // clamped.
  onSelectLap_(plotted_[static_cast<std::size_t>(index)].lap);
}

void SessionLapTrend::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only the accessible summary needs this, as paintEvent looks its texts up on each paint.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) refresh();
}

}  // namespace quorvane::desktop
