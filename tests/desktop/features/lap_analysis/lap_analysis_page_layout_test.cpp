/*
 * Checks the sizing rules of the lap analysis page as plain functions, with tables of numbers and
 * no widgets. The height of the video band passes through several of them: a stored or automatic
 * height is requested, the available space gives a limit, and from both come the height shown and
 * the ceiling for the tiles. Stored sizes may be missing, out of range or not finite, and the
 * tables fix how each is read.
 */
#include "desktop/features/lap_analysis/lap_analysis_page_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::desktop {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LapAnalysisPageLayout, AutomaticBandHeightGrowsFromTwoToSixTiles) {
  // Up to two tiles get 260, and each further one adds 15 until the sixth: three give 260 + 15 =
  // 275, six give 260 + 4 × 15 = 320.
  const std::pair<int, double> cases[] = {{0, 260}, {1, 260}, {2, 260}, {3, 275}, {6, 320}, {7, 320}, {10, 320}};
  for (const auto& [tiles, height] : cases) EXPECT_DOUBLE_EQ(automaticBandHeight(tiles), height) << tiles;
  EXPECT_DOUBLE_EQ(requestedLapVideoBandHeight(std::nullopt, 3), 275);
  // A stored height takes the place of the automatic one, whatever the number of tiles.
  EXPECT_DOUBLE_EQ(requestedLapVideoBandHeight(410.0, 3), 410);
}

TEST(LapAnalysisPageLayout, BandLimitLeavesRoomForSeamGapAndCharts) {
  struct Case {
    double available;
    double pinned;
    std::optional<double> limit;
  };
  // In the third row 300 − 7 − 8 − 200 leaves only 85, which is raised to 120. An available height
  // that is not finite gives no limit at all.
  const Case cases[] = {
      {600, 150, 385.0},  // 600 − 7 − 8 − 200: the charts keep at least 200
      {600, 260, 325.0},  // a taller pinned stack takes its own height
      {300, 150, 120.0},  // never below 120
      {kInf, 150, std::nullopt},
      {std::nan(""), 150, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(lapVideoBandLimit(c.available, c.pinned), c.limit);
  }
}

TEST(LapAnalysisPageLayout, StoredBandHeightAboveTheLimitIsShownAndHandedAtTheLimit) {
  const auto limit = lapVideoBandLimit(600, 150);
  const double requested = requestedLapVideoBandHeight(500.0, 2);
  EXPECT_DOUBLE_EQ(clampLapVideoBandHeight(requested, limit), 385);
  EXPECT_EQ(lapVideoBandCeiling(500.0, requested, limit), 385.0);
  // Without a stored height the tiles choose their automatic height.
  EXPECT_EQ(lapVideoBandCeiling(std::nullopt, requestedLapVideoBandHeight(std::nullopt, 3), limit), std::nullopt);
  // Unbounded: 700 alone bounds the band.
  EXPECT_DOUBLE_EQ(clampLapVideoBandHeight(900, std::nullopt), 700);
  EXPECT_DOUBLE_EQ(clampLapVideoBandHeight(50, std::nullopt), 120);
  // Without a limit the ceiling passes 900 on unchanged; the bound of 700 belongs to the clamp.
  EXPECT_EQ(lapVideoBandCeiling(900.0, 900, std::nullopt), 900.0);
}

TEST(LapAnalysisPageLayout, StoredSizesReadWithinBoundsAndNonFiniteAsUnset) {
  // Widths are kept within 180 to 620, with 280 for an unset one. Infinity counts as unset, so it
  // gives 280 and not 620.
  const std::pair<std::optional<double>, double> widths[] = {
      {100.0, 180}, {std::nullopt, 280}, {900.0, 620}, {300.0, 300}, {std::nan(""), 280}, {kInf, 280}};
  for (const auto& [stored, width] : widths) EXPECT_DOUBLE_EQ(lapMapWidthFromStored(stored), width);
  // Unlike the width, an unset height gets no default here. It stays empty, which lets the
  // automatic height apply later.
  const std::pair<std::optional<double>, std::optional<double>> heights[] = {{std::nullopt, std::nullopt},
                                                                             {50.0, 120.0},
                                                                             {800.0, 700.0},
                                                                             {std::nan(""), std::nullopt},
                                                                             {-kInf, std::nullopt}};
  for (const auto& [stored, height] : heights) EXPECT_EQ(lapVideoBandHeightFromStored(stored), height);
}

TEST(LapAnalysisPageLayout, DataPanesPlaceTheMapByWidthAndOutline) {
  EXPECT_EQ(lapDataPanesArrangement(false, 1200), LapDataPanesArrangement::chartsOnly);
  // 640 is the smallest width that keeps the map beside the charts, and a NaN width is treated as
  // wide enough.
  EXPECT_EQ(lapDataPanesArrangement(true, 640), LapDataPanesArrangement::mapBesideCharts);
  EXPECT_EQ(lapDataPanesArrangement(true, std::nan("")), LapDataPanesArrangement::mapBesideCharts);
  EXPECT_EQ(lapDataPanesArrangement(true, 639), LapDataPanesArrangement::mapAboveCharts);
  // The result is half the argument but at most 200: 300 gives 150, while 900 would give 450 and
  // is held at 200.
  EXPECT_DOUBLE_EQ(lapMapHeightAboveCharts(300), 150);
  EXPECT_DOUBLE_EQ(lapMapHeightAboveCharts(900), 200);
}

TEST(LapAnalysisPageLayout, PlaybackSpeedLabelsAndKeys) {
  // The label drops a trailing .0 and the key keeps it, so 2.0 gives 2x and 2.0.
  const std::tuple<double, const char*, const char*> cases[] = {
      {1.0, "1x", "1.0"}, {0.75, "0.75x", "0.75"}, {3.0, "3x", "3.0"}, {0.25, "0.25x", "0.25"},
      {1.5, "1.5x", "1.5"}, {2.0, "2x", "2.0"},    {0.1, "0.1x", "0.1"},
  };
  for (const auto& [rate, label, key] : cases) {
    EXPECT_EQ(lapPlaybackSpeedLabel(rate), label);
    EXPECT_EQ(lapPlaybackSpeedKey(rate), key);
  }
  // The index counts the offered rates from 0, after 0.25 and 0.5. A rate that is not offered has
  // none.
  EXPECT_EQ(lapPlaybackSpeedIndex(0.75), 2);
  EXPECT_EQ(lapPlaybackSpeedIndex(3.0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::desktop
