#include "desktop/shell/desktop_shell_layout_rules.h"

#include <gtest/gtest.h>

namespace quorvane::desktop::layout {
namespace {

TEST(DesktopShellLayoutRules, BodySizeAtTheSystemScaleGivesTheTextScale) {
  EXPECT_DOUBLE_EQ(textScale(14.5, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(textScale(14.5, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(textScale(0, 2.0), 2.0);  // no body size: 14 is used, the ratio stays the scaler
}

TEST(DesktopShellLayoutRules, SidebarBox) {
  struct Case {
    double stored;
    bool collapsed;
    double scale;
    double available;
    double width;
    bool resizable;
    double wholeLabels = 0;  // what shows the labels whole
  };
  const Case cases[] = {
      {260, false, 1.0, 1440, 260, true},   // the stored width as it is
      {400, false, 1.0, 1440, 320, true},   // clamped to 240..320
      {100, false, 1.0, 1440, 240, true},
      {300, true, 1.0, 1440, 48, false},    // collapsed to icons
      {300, true, 2.0, 1440, 48, false},    // collapsed wins over large text
      {240, false, 1.5, 900, 210, false},   // large text: 900 − 690 = 210
      {240, false, 1.5, 1440, 320, false},  // raised to at least 320
      {300, false, 1.5, 700, 210, false},   // the upper bound never falls below 210
      {240, false, 1.3, 1440, 240, true},   // 1.3 is not yet large
      {240, false, 1.0, 1600, 262, true, 262},   // widened to show the labels whole
      {300, false, 1.0, 1600, 300, true, 262},   // wide enough already
      {240, false, 1.0, 1600, 360, true, 360},   // past 320 where the labels ask it
      {240, false, 1.0, 900, 240, true, 262},    // never narrower than the stored width…
      {240, false, 1.0, 940, 250, true, 262},    // …nor past leaving the page 690
      {240, true, 1.0, 1600, 48, false, 262},    // collapsed: icons only
      {240, false, 1.5, 1440, 320, false, 400},  // large text wraps its labels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << " " << c.collapsed << " " << c.scale << " " << c.available << " "
                                      << c.wholeLabels);
    const auto box = sidebarBox(c.stored, c.collapsed, c.scale, c.available, c.wholeLabels);
    EXPECT_DOUBLE_EQ(box.width, c.width);
    EXPECT_EQ(box.resizable, c.resizable);
  }
}

TEST(DesktopShellLayoutRules, ToolbarHeightAndStacking) {
  EXPECT_DOUBLE_EQ(toolbarMinimumHeight(0.8), 38);
  EXPECT_DOUBLE_EQ(toolbarMinimumHeight(1.0), 38);
  EXPECT_DOUBLE_EQ(toolbarMinimumHeight(1.5), 53);

  EXPECT_FALSE(toolbarStacked(1, 600, 1.0));  // one action keeps one row
  EXPECT_TRUE(toolbarStacked(2, 600, 1.0));
  EXPECT_FALSE(toolbarStacked(2, 720, 1.0));
  EXPECT_TRUE(toolbarStacked(2, 1400, 2.0));  // 700 in scaled terms
  EXPECT_FALSE(toolbarStacked(0, 100, 1.0));
}

TEST(DesktopShellLayoutRules, StatusBarHeight) {
  EXPECT_NEAR(statusBarHeight(1.0), 26.2, 1e-9);
  EXPECT_NEAR(statusBarHeight(2.0), 13 * 2 * 1.4 + 8, 1e-9);
  EXPECT_DOUBLE_EQ(statusBarHeight(0.5), 24);
}

TEST(DesktopShellLayoutRules, PaneSplitterReportsTheDraggedSize) {
  struct Case {
    double start;
    double moved;
    DesktopPaneEdge edge;
    DesktopPaneAxis axis;
    bool rtl;
    double reported;
  };
  const Case cases[] = {
      {260, 30, DesktopPaneEdge::trailing, DesktopPaneAxis::horizontal, false, 290},  // sidebar grows to the right
      {260, 30, DesktopPaneEdge::trailing, DesktopPaneAxis::horizontal, true, 230},   // mirrored: shrinks
      {260, -30, DesktopPaneEdge::trailing, DesktopPaneAxis::horizontal, true, 290},
      {300, 50, DesktopPaneEdge::leading, DesktopPaneAxis::horizontal, false, 250},   // inspector towards the end
      {300, 50, DesktopPaneEdge::leading, DesktopPaneAxis::horizontal, true, 350},
      {200, 40, DesktopPaneEdge::trailing, DesktopPaneAxis::vertical, false, 240},    // band dragged down
      {200, 40, DesktopPaneEdge::trailing, DesktopPaneAxis::vertical, true, 240},     // vertical ignores direction
      {300, -100, DesktopPaneEdge::leading, DesktopPaneAxis::horizontal, false, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.moved << " rtl " << c.rtl);
    EXPECT_DOUBLE_EQ(paneSplitterValue(c.start, c.moved, c.edge, c.axis, c.rtl), c.reported);
  }
}

TEST(DesktopShellLayoutRules, WorkbenchChoosesSideBySideOrStacked) {
  auto wide = chooseWorkbenchLayout(1000, 300, 1.0, 556, false);
  EXPECT_FALSE(wide.stacked);
  EXPECT_DOUBLE_EQ(wide.maxInspectorWidth, 389);  // 1000 − 55 − 556

  EXPECT_TRUE(chooseWorkbenchLayout(880, 300, 1.0, 556, false).stacked);  // 525 < 556
  EXPECT_FALSE(chooseWorkbenchLayout(880, 300, 1.0, 556, true).stacked);  // collapsed: side by side
  EXPECT_DOUBLE_EQ(chooseWorkbenchLayout(700, 240, 1.0, 556, true).maxInspectorWidth, 240);
  EXPECT_DOUBLE_EQ(chooseWorkbenchLayout(2000, 240, 1.0, 556, false).maxInspectorWidth, 460);
}

TEST(DesktopShellLayoutRules, StackedInspectorHeight) {
  EXPECT_DOUBLE_EQ(stackedInspectorHeight(500, 1.0), 160);
  EXPECT_DOUBLE_EQ(stackedInspectorHeight(1000, 1.0), 184);
  EXPECT_DOUBLE_EQ(stackedInspectorHeight(300, 1.0), 144);
  EXPECT_DOUBLE_EQ(stackedInspectorHeight(450, 1.5), 189);
  EXPECT_DOUBLE_EQ(stackedInspectorHeight(1000, 1.5), 224);
}

}  // namespace
}  // namespace quorvane::desktop::layout
