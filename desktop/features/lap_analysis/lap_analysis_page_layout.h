#pragma once

// The sizes of the lap analysis page's panes, worked out without widgets: the video band's height with
// its limit, the map's width, and the playback speed labels of the transport. Stored sizes arrive as
// read from the preferences; a value that is not finite counts as never stored.

#include <array>
#include <optional>
#include <string>

namespace quorvane::desktop {

inline constexpr double kLapVideoBandMinHeight = 120;
inline constexpr double kLapVideoBandMaxHeight = 700;
inline constexpr double kLapVideoSeamHeight = 7;
inline constexpr double kLapVideoSeamGap = 8;
inline constexpr double kLapChartsLeastHeight = 200;
inline constexpr double kLapMapMinWidth = 180;
inline constexpr double kLapMapMaxWidth = 620;
inline constexpr double kLapMapDefaultWidth = 280;
// Below this width the map stands above the charts instead of beside them.
inline constexpr double kLapMapBesideChartsWidth = 640;
inline constexpr double kLapAnalysisMinimumContentWidth = 625;

// The band's height for a number of video tiles: 260 up to two, 15 more for each tile up to six.
double automaticBandHeight(int tileCount);

// None when the available height is unbounded (infinite or not a number); else room for the seam, the
// gap and at least 200 of charts (or the stack's pinned rows), never below 120.
std::optional<double> lapVideoBandLimit(double availableHeight, double minimumPinnedHeight);

// The stored band height, else the automatic height of the drawn laps.
double requestedLapVideoBandHeight(std::optional<double> storedHeight, int drawnLaps);

// The requested height within 120 and the smaller of the limit and 700.
double clampLapVideoBandHeight(double height, std::optional<double> limit);

// The height handed to the video tiles: the limit when the request does not fit under it, else the stored
// height itself (none lets the tiles choose their automatic height).
std::optional<double> lapVideoBandCeiling(std::optional<double> storedHeight, double requestedHeight,
                                          std::optional<double> limit);

// A stored band height: none for a missing or non-finite value, else within 120..700.
std::optional<double> lapVideoBandHeightFromStored(std::optional<double> stored);
// A stored map width: 280 for a missing or non-finite value, else within 180..620.
double lapMapWidthFromStored(std::optional<double> stored);
double clampLapMapWidth(double width);

enum class LapDataPanesArrangement { chartsOnly, mapBesideCharts, mapAboveCharts };
// Charts alone without a lap outline; the map beside them from 640 wide (or an unbounded width).
LapDataPanesArrangement lapDataPanesArrangement(bool hasLapOutline, double availableWidth);
// The map's height when it stands above the charts.
double lapMapHeightAboveCharts(double availableHeight);

// The speeds offered in the transport's menu, ascending.
inline constexpr std::array<double, 6> kLapPlaybackSpeeds{0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
// "1x", "0.75x", "3x": whole rates without decimals, others in their shortest decimal form.
std::string lapPlaybackSpeedLabel(double rate);
// "0.25", "1.0": the speed with at least one decimal, as used in the menu entries' keys.
std::string lapPlaybackSpeedKey(double rate);
// The menu entry marked for a rate; none when the rate is not one of the offered speeds.
std::optional<int> lapPlaybackSpeedIndex(double rate);

}  // namespace quorvane::desktop
