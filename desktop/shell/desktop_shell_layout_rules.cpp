/*
 * Computes sizes and arrangement choices for the shell from plain numbers, with no widget and no
 * state of its own, so a rule can be changed or tried without a window. Several rules weigh the
 * available room against the text scale, as larger text needs more of it.
 */
#include "desktop/shell/desktop_shell_layout_rules.h"

#include <algorithm>

namespace quorvane::desktop::layout {

double textScale(double bodySize, double systemTextScaler) {
  const double body = bodySize > 0 ? bodySize : 14.0;
  return body * systemTextScaler / body;
}

double clampSidebarWidth(double width) { return std::clamp(width, kSidebarMinWidth, kSidebarMaxWidth); }

bool isLargeText(double textScale, bool sidebarCollapsed) { return !sidebarCollapsed && textScale > kLargeTextScale; }

SidebarBox sidebarBox(double storedWidth, bool collapsed, double textScale, double availableWidth,
                      double wholeLabelsWidth) {
  if (collapsed) return {kCollapsedSidebarWidth, false};
  if (isLargeText(textScale, collapsed)) {
    // The rest of the window keeps 690 unless that leaves the sidebar under 210; this floor also
    // keeps clamp's upper bound from falling below its lower one. At 1000 available, a stored 240
    // becomes 320, then 310.
    const double upper = std::max(210.0, availableWidth - 690.0);
    return {std::clamp(std::max(storedWidth, 320.0), 210.0, upper), false};
  }
  const double width = clampSidebarWidth(storedWidth);
  // Labels longer than the stored width widen the box, not the other way round: a language's longest label is
  // shown whole wherever the page keeps room enough.
  if (wholeLabelsWidth <= width) return {width, true};
  // With a clamped width of 240, labels needing 300 get 300 in a window of 1000, but 260 in one of
  // 950.
  return {std::min(wholeLabelsWidth, std::max(width, availableWidth - 690.0)), true};
}

double toolbarMinimumHeight(double textScale) {
  if (textScale <= 1) return 38;
  return 38 + (textScale - 1) * 30;
}

bool toolbarStacked(int actionCount, double availableWidth, double textScale) {
  return actionCount >= 2 && availableWidth / textScale < 720;
}

double statusBarHeight(double textScale) { return std::max(24.0, 13.0 * textScale * 1.4 + 8.0); }

double paneSplitterValue(double startSize, double accumulatedMovement, DesktopPaneEdge edge, DesktopPaneAxis axis,
                         bool rightToLeft) {
  double d = accumulatedMovement;
  // The two flips can cancel out: from 240, a move of +30 gives 270 at a trailing edge, 210 at a
  // leading edge, and 270 again at a leading edge read right to left.
  if (axis == DesktopPaneAxis::horizontal && rightToLeft) d = -d;
  if (edge == DesktopPaneEdge::leading) d = -d;
  return startSize + d;
}

WorkbenchLayout chooseWorkbenchLayout(double availableWidth, double inspectorWidth, double textScale,
                                      double minimumBenchWidth, bool inspectorCollapsed) {
  const double fixed = kBenchSidePadding + kSplitterThickness;
  // A collapsed inspector skips this test, so it cannot lead to the first form, however narrow the
  // window.
  if (!inspectorCollapsed && (availableWidth - fixed - inspectorWidth) / textScale < minimumBenchWidth) {
    return {true, kInspectorMaxWidth};
  }
  const double largest = availableWidth - fixed - minimumBenchWidth * textScale;
  return {false, std::clamp(largest, kInspectorMinWidth, kInspectorMaxWidth)};
}

double stackedInspectorHeight(double availableHeight, double textScale) {
  if (textScale > 1.25) return std::clamp(0.42 * availableHeight, 176.0, 224.0);
  return std::clamp(0.32 * availableHeight, 144.0, 184.0);
}

bool headerCommandsBelow(double availableWidth, double titleWidth, double commandsWidth) {
  // A title of 200 with commands of 100 needs 312; without commands the answer is false at any
  // width.
  return commandsWidth > 0 && titleWidth + 12 + commandsWidth > availableWidth;
}

}  // namespace quorvane::desktop::layout
