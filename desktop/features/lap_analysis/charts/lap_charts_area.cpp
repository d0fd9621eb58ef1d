/*
 * Keeps the chart window and the row order, and signals when they are replaced. Zoom, reset, range
 * and cursor requests all end in one step that compares first, so a request that leaves the window
 * as it was stays silent. The order is loaded from the layout store on first need and then served
 * from memory. A reorder updates the memory, then the store, and signals last, so listeners read
 * the new order.
 */
#include "desktop/features/lap_analysis/charts/lap_charts_area.h"

#include "desktop/shell/desktop_shell_layout_store.h"

namespace quorvane::desktop {

LapChartsArea::LapChartsArea(DesktopShellLayoutStore& store, QObject* parent) : QObject(parent), store_(store) {}

void LapChartsArea::replaceWindow(const LapChartWindow& window) {
  if (window == window_) return;
  window_ = window;
  emit windowChanged();
}

void LapChartsArea::zoom(double factor, double focus) { replaceWindow(window_.zoomed(factor, focus)); }

void LapChartsArea::resetZoom() { replaceWindow({}); }

void LapChartsArea::showRange(const LapChartWindow& window) {
  // The negated comparison also refuses a NaN bound; 0.2 to 0.2 is refused, 0 to 1 passes.
  if (!(window.end > window.start) || window.start < 0 || window.end > 1) return;
  replaceWindow(window);
}

bool LapChartsArea::followCursor(std::optional<double> cursorFraction) {
  const auto moved = lapChartWindowFollowing(window_, cursorFraction);
  if (!moved) return false;
  replaceWindow(*moved);
  return true;
}

const std::vector<std::string>& LapChartsArea::chartOrder() {
  if (!order_) order_ = store_.readLapChartOrder();
  return *order_;
}

std::vector<LapChartRow> LapChartsArea::inMemberOrder(std::vector<LapChartRow> rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(row.key.toStdString());
  std::vector<LapChartRow> ordered;
  ordered.reserve(rows.size());
  // Rows are moved out by index, which relies on the indexes being in range and free of repeats.
  for (const std::size_t index : lapChartMemberOrder(keys, chartOrder())) ordered.push_back(std::move(rows[index]));
  return ordered;
}

void LapChartsArea::reorder(const std::vector<QString>& displayedKeys, int from, int to) {
  std::vector<std::string> keys;
  keys.reserve(displayedKeys.size());
  for (const auto& key : displayedKeys) keys.push_back(key.toStdString());
  // Keys of rows not shown now drop out of the stored order.
  auto next = lapChartReorderedKeys(std::move(keys), from, to);
  if (!next) return;
  order_ = std::move(*next);
  store_.writeLapChartOrder(*order_);
  emit orderChanged();
}

}  // namespace quorvane::desktop
