#pragma once

// The arithmetic of the shell's layout, kept apart from the widgets so that it
// can be checked case by case. Widths and heights are logical pixels; the text
// scale is the scaled body text size over the theme's body size.
namespace quorvane::desktop {

enum class DesktopPaneEdge { leading, trailing };
enum class DesktopPaneAxis { horizontal, vertical };

namespace layout {

inline constexpr double kSidebarMinWidth = 240;
inline constexpr double kSidebarMaxWidth = 320;
inline constexpr double kCollapsedSidebarWidth = 48;
inline constexpr double kLargeTextScale = 1.3;
inline constexpr double kSplitterThickness = 7;
inline constexpr double kInspectorMinWidth = 240;
inline constexpr double kInspectorMaxWidth = 460;
inline constexpr double kBenchSidePadding = 48;

// The text scale of a body size of bodySize at the system's text scaler;
// a body size of 0 or less counts as 14.
double textScale(double bodySize, double systemTextScaler);

double clampSidebarWidth(double width);

// Whether the sidebar shows large labels: text scale above 1.3 while expanded.
bool isLargeText(double textScale, bool sidebarCollapsed);

struct SidebarBox {
  double width = 0;
  bool resizable = false;  // a splitter seam, else a plain 1-pixel divider
};

// The sidebar's box in a frame of availableWidth. Expanded, it is at least wholeLabelsWidth wide (what shows its
// labels whole), where the frame leaves the page 690 beside it.
SidebarBox sidebarBox(double storedWidth, bool collapsed, double textScale, double availableWidth,
                      double wholeLabelsWidth = 0);

// The toolbar's least height: 38 up to a text scale of 1, growing by 30 per unit of scale.
double toolbarMinimumHeight(double textScale);

// Whether the toolbar puts its actions on a line of their own.
bool toolbarStacked(int actionCount, double availableWidth, double textScale);

// The status bar's least height.
double statusBarHeight(double textScale);

// The size a splitter reports after the pointer moved accumulatedMovement
// along its axis since the drag began (sideways to the end, or downwards).
double paneSplitterValue(double startSize, double accumulatedMovement, DesktopPaneEdge edge, DesktopPaneAxis axis,
                         bool rightToLeft);

struct WorkbenchLayout {
  bool stacked = false;
  double maxInspectorWidth = kInspectorMaxWidth;  // the largest width the splitter may give
};

// Side by side or stacked, for an available width, the inspector's width,
// the text scale and the narrowest bench that still allows side by side.
WorkbenchLayout chooseWorkbenchLayout(double availableWidth, double inspectorWidth, double textScale,
                                      double minimumBenchWidth, bool inspectorCollapsed);

// The height of the inspector box below a stacked bench.
double stackedInspectorHeight(double availableHeight, double textScale);

// Whether a page header puts its commands under the title: the title and the
// commands, 12 apart, do not fit side by side.
bool headerCommandsBelow(double availableWidth, double titleWidth, double commandsWidth);

}  // namespace layout
}  // namespace quorvane::desktop
