#pragma once

// The chart area's own state on the lap analysis page: the zoom window (never stored) and the user's row
// order (stored through the layout preferences, read once at first use). The page hands it the rows it
// built and wires a LapChartStack's signals to it; it knows nothing of laps or the view model.

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"
#include "desktop/features/lap_analysis/charts/lap_chart_window.h"

namespace quorvane::desktop {

class DesktopShellLayoutStore;

class LapChartsArea : public QObject {
  Q_OBJECT

 public:
  explicit LapChartsArea(DesktopShellLayoutStore& store, QObject* parent = nullptr);

  const LapChartWindow& window() const { return window_; }
  void zoom(double factor, double focus);
  void resetZoom();
  // A sector's own range (a double-click on the sector strip).
  void showRange(const LapChartWindow& window);
  // Pans a zoomed window so that the cursor stays in sight; true when it moved.
  bool followCursor(std::optional<double> cursorFraction);

  // The built rows in the stored order (the stored keys first, then the others as built).
  std::vector<LapChartRow> inMemberOrder(std::vector<LapChartRow> rows);
  // Moves one of the displayed rows and stores the new order; indexes outside the rows are ignored.
  void reorder(const std::vector<QString>& displayedKeys, int from, int to);
  const std::vector<std::string>& chartOrder();

 signals:
  void windowChanged();
  void orderChanged();

 private:
  void replaceWindow(const LapChartWindow& window);

  DesktopShellLayoutStore& store_;
  LapChartWindow window_;
  std::optional<std::vector<std::string>> order_;
};

}  // namespace quorvane::desktop
