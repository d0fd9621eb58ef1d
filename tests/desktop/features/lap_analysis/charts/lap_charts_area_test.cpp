/*
 * Checks the row order and zoom window that one area object holds, against a layout store kept in
 * memory. A signal spy counts notifications, so both tests show the resulting state and also that
 * a call which changes nothing stays silent. The store must outlive the area, which writes
 * reorders back through it.
 */
#include "desktop/features/lap_analysis/charts/lap_charts_area.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_shell_layout_store.h"

namespace quorvane::desktop {
namespace {

LapChartRow keyed(const char* key) {
  LapChartRow row;
  row.key = QString::fromLatin1(key);
  return row;
}

std::vector<QString> keysOf(const std::vector<LapChartRow>& rows) {
  std::vector<QString> keys;
  for (const auto& row : rows) keys.push_back(row.key);
  return keys;
}

TEST(LapChartsArea, StoredOrderIsReadOnceAndEachReorderIsWrittenAtOnce) {
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore store(prefs);
  store.writeLapChartOrder({"lap-analysis-chart-rpm", "lap-analysis-chart-speed"});
  LapChartsArea area(store);
  // Keys in the stored order come first, in that order; delta and throttle are not in it, so they
  // follow in the order given here.
  const auto ordered = area.inMemberOrder({keyed("lap-analysis-chart-delta"), keyed("lap-analysis-chart-speed"),
                                           keyed("lap-analysis-chart-throttle"), keyed("lap-analysis-chart-rpm")});
  EXPECT_EQ(keysOf(ordered), (std::vector<QString>{"lap-analysis-chart-rpm", "lap-analysis-chart-speed",
                                                   "lap-analysis-chart-delta", "lap-analysis-chart-throttle"}));
  store.writeLapChartOrder({});  // read once: a later change of the preference is not seen
  EXPECT_EQ(area.chartOrder().size(), 2U);

  QSignalSpy changes(&area, &LapChartsArea::orderChanged);
  area.reorder({"a", "b", "c"}, 0, 2);  // the first of three rows dragged to the last place
  EXPECT_EQ(store.readLapChartOrder(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(changes.count(), 1);
  // Three rows have places 0 to 2, so 3 and -1 are both refused, with no write and no signal.
  area.reorder({"a", "b", "c"}, 0, 3);
  area.reorder({"a", "b", "c"}, -1, 0);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(store.readLapChartOrder(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(LapChartsArea, ZoomResetRangeAndFollowingTheCursor) {
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore store(prefs);
  LapChartsArea area(store);
  QSignalSpy changes(&area, &LapChartsArea::windowChanged);
  EXPECT_FALSE(area.followCursor(0.9));  // the whole lap never follows
  area.showRange({0.3, 0.5});
  EXPECT_EQ(area.window(), (LapChartWindow{0.3, 0.5}));
  EXPECT_FALSE(area.followCursor(0.35));
  // 0.498 is still inside the window but only 0.002 from its right edge, so the window is centred
  // on it: with a width of 0.2 the start becomes 0.498 - 0.1 = 0.398.
  EXPECT_TRUE(area.followCursor(0.498));
  EXPECT_NEAR(area.window().start, 0.398, 1e-9);
  area.showRange({0.6, 0.4});  // not a range
  EXPECT_NEAR(area.window().start, 0.398, 1e-9);
  area.zoom(100, 0.5);
  EXPECT_EQ(area.window(), LapChartWindow{});
  area.showRange({0.1, 0.2});
  area.resetZoom();
  EXPECT_EQ(area.window(), LapChartWindow{});
  // The five changes are the first range, the follow, the zoom out, the second range and the
  // reset.
  EXPECT_EQ(changes.count(), 5);
  area.resetZoom();
  EXPECT_EQ(changes.count(), 5);
}

}  // namespace
}  // namespace quorvane::desktop
