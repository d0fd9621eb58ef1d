#pragma once

// A session's timed lap times in lap order: a line through the laps, a larger mark on the best lap,
// outliers set apart on the baseline, a ring on the selected lap and the end lap numbers underneath. A
// press selects the nearest lap. The chart keeps no state of its own: its owner hands it the rows.

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_review_rows.h"

namespace quorvane::desktop {

struct SessionLapTrendRow {
  SessionLapSummary lap;
  bool isOutlier = false;
};

using SessionLapTrendRows = std::shared_ptr<const std::vector<SessionLapTrendRow>>;

struct SessionLapTrendColours {
  QColor line;
  QColor baseline;
  QColor best;
  QColor selection;
  QColor outlier;
  QColor label;

  bool operator==(const SessionLapTrendColours&) const = default;

  // The theme's; the best mark in the all-time-best accent or the day-best accent.
  static SessionLapTrendColours fromTheme(bool allTimeBest);
};

// The plotted lap nearest to x on a chart of width `width` with `count` laps: 0 for one lap or none, and
// 0 too on a chart too narrow to hold a plot (12 pixels or less).
int sessionLapTrendIndexAt(int count, double x, double width);

// Paints the plotted rows into (0, 0, size), the first lap at the left in every language, with the first
// and last lap's labels ("L1", "L12") under the ends; with fewer than two rows, or only outliers, nothing.
void paintSessionLapTrend(QPainter& painter, QSizeF size, const std::vector<SessionLapTrendRow>& plotted,
                          const std::optional<std::string>& selectedLapKey, const SessionLapTrendColours& colours,
                          const QString& firstLabel, const QString& lastLabel);

class SessionLapTrend : public QWidget {
  Q_OBJECT

 public:
  explicit SessionLapTrend(QWidget* parent = nullptr);

  // Rows in lap order; only timed laps are plotted.
  void setRows(SessionLapTrendRows rows);
  void setAllTimeBest(bool allTimeBest);
  void setSelectedLapKey(std::optional<std::string> key);
  void setOnSelectLap(std::function<void(const SessionLapSummary&)> onSelectLap) { onSelectLap_ = std::move(onSelectLap); }
  // A fixed height in logical pixels; none fills the parent.
  void setChartHeight(std::optional<int> height);

  // No chart: fewer than two timed laps.
  bool isEmptyChart() const { return plotted_.size() < 2; }
  const std::vector<SessionLapTrendRow>& plottedRows() const { return plotted_; }
  int repaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void requestRepaint();

  SessionLapTrendRows rows_;
  std::vector<SessionLapTrendRow> plotted_;
  bool allTimeBest_ = false;
  std::optional<std::string> selectedLapKey_;
  std::function<void(const SessionLapSummary&)> onSelectLap_;
  std::optional<int> height_;
  int repaintRequests_ = 0;
};

}  // namespace quorvane::desktop
