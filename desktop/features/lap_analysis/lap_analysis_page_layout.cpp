/*
 * Works out pane sizes and speed texts from plain numbers, with no state between calls. For the
 * video band, a stored height is first cleaned, then replaced by the automatic height if absent,
 * and then held under a limit taken from the room the charts leave. Sizes that are not finite fall
 * back to a fixed value or to none.
 */
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quorvane::desktop {

// Counts outside 2 to 6 are pulled in first: 4 tiles give 260 + 15 * 2 = 290, and 9 tiles count as
// 6 and give 320.
double automaticBandHeight(int tileCount) { return 260.0 + 15.0 * (std::clamp(tileCount, 2, 6) - 2); }

std::optional<double> lapVideoBandLimit(double availableHeight, double minimumPinnedHeight) {
  if (!std::isfinite(availableHeight)) return std::nullopt;
  // Pinned rows can raise the charts' share above 200 but not lower it.
  const double charts = std::isfinite(minimumPinnedHeight) ? std::max(minimumPinnedHeight, kLapChartsLeastHeight)
                                                           : kLapChartsLeastHeight;
  // With 800 available and 250 pinned this is 800 - 7 - 8 - 250 = 535. With 300 available only 85
  // would be left, so the band's minimum of 120 wins over the charts' room.
  return std::max(availableHeight - kLapVideoSeamHeight - kLapVideoSeamGap - charts, kLapVideoBandMinHeight);
}

double requestedLapVideoBandHeight(std::optional<double> storedHeight, int drawnLaps) {
  return storedHeight ? *storedHeight : automaticBandHeight(drawnLaps);
}

double clampLapVideoBandHeight(double height, std::optional<double> limit) {
  const double upper = std::min(limit.value_or(std::numeric_limits<double>::infinity()), kLapVideoBandMaxHeight);
  if (!std::isfinite(height)) return upper;
  // std::clamp needs its lower bound not to exceed the upper one, so a limit of 90 is raised to
  // 120 here.
  return std::clamp(height, kLapVideoBandMinHeight, std::max(upper, kLapVideoBandMinHeight));
}

std::optional<double> lapVideoBandCeiling(std::optional<double> storedHeight, double requestedHeight,
                                          std::optional<double> limit) {
  // With nothing stored and a request of 275, a limit of 250 returns 250, while a limit of 400
  // returns none.
  if (limit && requestedHeight > *limit) return limit;
  return storedHeight;
}

std::optional<double> lapVideoBandHeightFromStored(std::optional<double> stored) {
  // The finite test comes before the clamp because NaN compares false with both bounds and would
  // pass through unchanged.
  if (!stored || !std::isfinite(*stored)) return std::nullopt;
  return std::clamp(*stored, kLapVideoBandMinHeight, kLapVideoBandMaxHeight);
}

double lapMapWidthFromStored(std::optional<double> stored) {
  if (!stored || !std::isfinite(*stored)) return kLapMapDefaultWidth;
  return clampLapMapWidth(*stored);
}

double clampLapMapWidth(double width) {
  if (!std::isfinite(width)) return kLapMapDefaultWidth;
  return std::clamp(width, kLapMapMinWidth, kLapMapMaxWidth);
}

LapDataPanesArrangement lapDataPanesArrangement(bool hasLapOutline, double availableWidth) {
  if (!hasLapOutline) return LapDataPanesArrangement::chartsOnly;
  // NaN fails the >= comparison, so it is tested by itself; positive infinity passes the
  // comparison.
  if (std::isnan(availableWidth) || availableWidth >= kLapMapBesideChartsWidth) {
    return LapDataPanesArrangement::mapBesideCharts;
  }
  return LapDataPanesArrangement::mapAboveCharts;
}

double lapMapHeightAboveCharts(double availableHeight) {
  if (!std::isfinite(availableHeight)) return 200;
  // Half the height up to 200: 300 available gives 150, 900 gives 200.
  return std::min(availableHeight / 2, 200.0);
}

namespace lap_analysis_page_layout {

// The shortest decimal that reads back as the rate.
std::string shortestDecimal(double rate) {
  char buffer[32];
  for (int decimals = 0; decimals <= 6; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rate);
    // For 0.75 the tries are "1", "0.8" and "0.75"; the third reads back within the tolerance and
    // is returned.
    if (std::abs(std::strtod(buffer, nullptr) - rate) < 1e-9) return buffer;
  }
  // Reached when six decimals are still not exact enough: a third ends as "0.333333".
  return buffer;
}

}  // namespace lap_analysis_page_layout

std::string lapPlaybackSpeedLabel(double rate) { return lap_analysis_page_layout::shortestDecimal(rate) + "x"; }

std::string lapPlaybackSpeedKey(double rate) {
  std::string text = lap_analysis_page_layout::shortestDecimal(rate);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::optional<int> lapPlaybackSpeedIndex(double rate) {
  for (std::size_t i = 0; i < kLapPlaybackSpeeds.size(); ++i) {
    // The tolerance matches the one in shortestDecimal; 1.0 gives index 3 and 1.25 gives none.
    if (std::abs(kLapPlaybackSpeeds[i] - rate) < 1e-9) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace quorvane::desktop
