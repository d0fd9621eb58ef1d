/*
 * Checks the geometry of the lap tiles and the reordering of them by drag, with plain values and
 * no widgets. A tile is a 16:9 picture plus a fixed strip of chrome, and tiles stand 8 apart. The
 * layout picks the column count that gives the widest tiles, centres each row and decides whether
 * a prompt fits beside a single tile. LapTileDrag works on id lists alone: start, over, left and
 * end change a provisional order, and slotOrder applies it to the tiles now shown.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "desktop/features/lap_analysis/video/lap_tile_grid.h"

namespace quorvane::desktop {
namespace {

// Height a tile needs beyond its picture at text scale 1, so tile height = width * 9 / 16 + 28.6.
constexpr double kChrome = 28.6;

TEST(LapTileGridTest, TheChromeAndThePromptFollowTheTextScale) {
  // Only part of the chrome grows with the text: both values fit a fixed 13 plus 15.6 times the
  // scale.
  EXPECT_NEAR(lapTileChromeFor(1.0), 28.6, 1e-9);
  EXPECT_NEAR(lapTileChromeFor(1.5), 36.4, 1e-9);
  EXPECT_DOUBLE_EQ(lapTilePromptWidthFor(1.0), 112);
  EXPECT_DOUBLE_EQ(lapTilePromptWidthFor(2.0), 200);  // at most 200
}

// Column counts either side of each width where a wider grid starts to give larger tiles.
TEST(LapTileGridTest, TheBestGridPicksTheColumnsOfTheWidestTilesAndTheFewerOnATie) {
  struct Case {
    int count;
    double width;
    double height;
    int columns;
  };
  // Two tiles at height 260: stacked, each gets 126 of height, so (126 - 28.6) * 16 / 9 = 173.16
  // of width. Side by side they get (354 - 8) / 2 = 173, which loses, but 174 at width 356, which
  // wins. Five tiles at 1097 show the tie: three and four columns both need two rows and reach
  // 213.16, so three is taken.
  const std::vector<Case> cases = {
      {1, 300, 260, 1},   {1, 2000, 260, 1},  {2, 354, 260, 1},   {2, 356, 260, 2},
      {3, 535, 260, 2},   {3, 536, 260, 3},   {4, 858, 300, 2},   {4, 860, 300, 4},
      {5, 377, 305, 2},   {5, 378, 305, 3},   {5, 1097, 305, 3},  {5, 1099, 305, 5},
      {6, 1200, 320, 3},  {6, 1398, 320, 3},  {6, 1400, 320, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " tiles in " << c.width << " x " << c.height);
    EXPECT_EQ(lapTileBestGrid(c.count, c.width, c.height, kChrome).columns, c.columns);
  }
}

TEST(LapTileGridTest, OneAndSixTilesTakeTheSizesTheHeightAllows) {
  const auto one = layoutLapTiles(1, 800, 260, 1.0, false);
  EXPECT_EQ(one.grid.columns, 1);
  // The height is the limit here: 231.4 of picture height gives a width of 411.4, well under 800.
  EXPECT_NEAR(one.grid.tileWidth, (260 - 28.6) * 16 / 9, 1e-9);
  EXPECT_NEAR(one.grid.tileHeight, 260, 1e-9);
  EXPECT_NEAR(one.height, 260, 1e-9);
  EXPECT_NEAR(one.grid.rowLeft(0), (800 - one.grid.tileWidth) / 2, 1e-9);  // centred

  const auto six = layoutLapTiles(6, 1200, 320, 1.0, false);
  EXPECT_EQ(six.grid.columns, 3);
  EXPECT_NEAR(six.grid.tileWidth, 226.5, 0.05);
  // Two rows of 156 and one gap of 8 fill the 320.
  EXPECT_NEAR(six.grid.tileHeight, 156.0, 1e-9);
  EXPECT_NEAR(six.height, 320, 1e-9);

  // A band taller than its tiles takes only the tiles' height.
  const auto wide = layoutLapTiles(2, 400, 600, 1.0, false);
  // Here the width is the limit: a 400 wide tile is 225 + 28.6 = 253.6 high, so two stacked tiles
  // take 515.2 of the 600.
  EXPECT_NEAR(wide.height, 2 * wide.grid.tileHeight + 8, 1e-9);
  EXPECT_LT(wide.height, 600);

  // Unbounded, the grid is as wide as its tiles.
  const auto unbounded = layoutLapTiles(3, std::nullopt, 260, 1.0, false);
  EXPECT_NEAR(unbounded.grid.width, 3 * unbounded.grid.tileWidth + 16, 1e-9);
}

TEST(LapTileGridTest, RowsAreCentredAndAShortLastRowToo) {
  const LapTileGrid grid{5, 3, 100, 80, 400, 0};
  EXPECT_DOUBLE_EQ(grid.rowLeft(0), (400 - (300 + 16)) / 2.0);
  EXPECT_DOUBLE_EQ(grid.rowLeft(1), (400 - (200 + 8)) / 2.0);
  // Slot 3 opens the second row, whose top is one tile and one gap down: 80 + 8.
  EXPECT_EQ(grid.slotRect(3), QRectF(grid.rowLeft(1), 88, 100, 80));
  EXPECT_EQ(grid.slotRect(4), QRectF(grid.rowLeft(1) + 108, 88, 100, 80));
}

TEST(LapTileGridTest, TheSlotUnderAPointTakesTheNearestSlotOfTheNearestRow) {
  const LapTileGrid grid{5, 3, 100, 80, 400, 0};  // rows start at 42 and 96
  struct Case {
    QPointF point;
    int slot;
  };
  const std::vector<Case> cases = {
      {{50, 40}, 0},     {{-500, 40}, 0},   {{150, 40}, 1},  {{500, 40}, 2},
      {{100, 120}, 3},   {{300, 120}, 4},   {{399, 500}, 4},  // below the last row: its nearest slot
      {{150, -30}, 1},   {{42 + 100 + 3, 40}, 0},  {{42 + 100 + 5, 40}, 1},  // each owns half the gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x() << ", " << c.point.y());
    EXPECT_EQ(grid.indexAt(c.point), c.slot);
  }
  // A grid without tiles has no nearest slot, so callers must expect -1.
  EXPECT_EQ(LapTileGrid{}.indexAt({10, 10}), -1);
}

TEST(LapTileGridTest, ThePromptStandsBesideASingleTileOnlyWhenItCostsTheTileNothing) {
  struct Case {
    int count;
    double width;
    bool shown;
  };
  // The tile is 411.4 wide, and with a gap of 12 and the prompt's 112 it needs 535.4: 600 is
  // enough, 480 is not. Two tiles would leave room at 1200 but get no prompt.
  const std::vector<Case> cases = {{1, 1200, true}, {1, 600, true}, {1, 480, false}, {2, 1200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " tiles in " << c.width);
    const auto layout = layoutLapTiles(c.count, c.width, 260, 1.0, true);
    EXPECT_EQ(layout.promptShown, c.shown);
  }
  const auto beside = layoutLapTiles(1, 1200, 260, 1.0, true);
  EXPECT_DOUBLE_EQ(beside.promptWidth, 112);
  // The tile stays centred with room for the prompt after it.
  EXPECT_NEAR(beside.grid.rowLeft(0), (1200 - beside.grid.tileWidth) / 2, 1e-9);
  EXPECT_GE(1200 - beside.grid.rowLeft(0) - beside.grid.tileWidth, 12 + 112);
  // Without the prompt the same band lays the tile out alone.
  EXPECT_FALSE(layoutLapTiles(1, 1200, 260, 1.0, false).promptShown);
}

TEST(LapTileGridTest, TheRememberedOrderLeadsAndUnknownIdsAreSkipped) {
  struct Case {
    std::vector<std::string> shown;
    std::vector<std::string> order;
    std::vector<std::string> arranged;
  };
  // Shown ids named in the order come first, each once even if repeated there; the others follow
  // in their shown order.
  const std::vector<Case> cases = {
      {{"a", "b", "c"}, {}, {"a", "b", "c"}},
      {{"a", "b", "c"}, {"c", "a"}, {"c", "a", "b"}},
      {{"a", "b"}, {"x", "b", "y"}, {"b", "a"}},
      {{"a", "b"}, {"b", "b"}, {"b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(arrangeLapTileIds(c.shown, c.order), c.arranged);
}

TEST(LapTileGridTest, ADragReordersSlidesBackOnLeavingAndSettlesOnlyAfterAChangedDropOutside) {
  const std::vector<std::string> arranged{"a", "b", "c"};
  LapTileDrag drag;
  EXPECT_FALSE(drag.over(0));  // no drag under way
  EXPECT_FALSE(drag.end(false, arranged).has_value());

  drag.start("b", arranged);
  // over() returns true only when the provisional order changes, so hovering the same slot again
  // reports nothing.
  EXPECT_TRUE(drag.over(0));
  EXPECT_EQ(drag.slotOrder(arranged), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FALSE(drag.over(0));
  EXPECT_TRUE(drag.over(9));  // beyond the last slot: the last one
  EXPECT_EQ(*drag.order(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(drag.left(arranged));
  EXPECT_EQ(drag.slotOrder(arranged), arranged);
  // Leaving put the starting order back, so this end has nothing to undo and skips settling.
  auto unchanged = drag.end(false, arranged);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_FALSE(unchanged->changed);
  EXPECT_FALSE(drag.settling());
  EXPECT_FALSE(drag.dragging());

  drag.start("a", arranged);
  drag.over(2);
  auto outside = drag.end(false, arranged);
  ASSERT_TRUE(outside.has_value());
  EXPECT_TRUE(outside->changed);
  EXPECT_TRUE(drag.settling());
  EXPECT_EQ(drag.slotOrder(arranged), arranged);  // the tiles slide back
  // The first finished move ends the settling; later ones find nothing to end.
  EXPECT_TRUE(drag.moveSettled());
  EXPECT_FALSE(drag.moveSettled());

  drag.start("a", arranged);
  drag.over(2);
  drag.end(false, arranged);
  drag.start("c", arranged);  // a new drag leaves settling at once
  EXPECT_FALSE(drag.settling());
  drag.over(0);
  const auto dropped = drag.end(true, arranged);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_TRUE(dropped->accepted);
  EXPECT_TRUE(dropped->changed);
  EXPECT_EQ(dropped->order, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(dropped->from, 2);
  EXPECT_EQ(dropped->to, 0);
  // An accepted drop leaves the tiles where the drag put them, so nothing slides back.
  EXPECT_FALSE(drag.settling());
}

TEST(LapTileGridTest, SlotsDuringADragSkipIdsWithoutATileAndKeepNewTiles) {
  LapTileDrag drag;
  drag.start("b", {"a", "b", "gone"});
  drag.over(0);
  // The drag keeps the ids it started with, while the list passed here decides which tiles exist:
  // "gone" is dropped and "new" goes last.
  EXPECT_EQ(drag.slotOrder({"a", "b", "new"}), (std::vector<std::string>{"b", "a", "new"}));
}

}  // namespace
}  // namespace quorvane::desktop
