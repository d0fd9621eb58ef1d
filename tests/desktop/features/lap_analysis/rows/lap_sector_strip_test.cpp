/*
 * Checks how a lap's sectors become a strip of blocks, first as plain cell data and then as a live
 * widget. The free functions clip the sector bands to a visible window, weigh each block and turn
 * the weights into pixel edges. The widget tests show the bands 400 pixels wide and read clicks,
 * hovers and cursor moves back through signals and a repaint counter. A hand-set clock decides
 * whether two clicks make a double click.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "desktop/features/lap_analysis/rows/lap_sector_strip.h"
#include "tests/desktop/features/lap_analysis/rows/lap_row_test_support.h"

namespace quorvane::desktop {
namespace {

using namespace lap_rows_testing;

const std::vector<LapSectorStripBand> kThree{{1, 0.0, 0.3}, {2, 0.3, 0.7}, {3, 0.7, 1.0}};

struct CellView {
  std::int64_t weight;
  int number;  // 0 for a blank
  bool active, shaded, last;

  bool operator==(const CellView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CellView& c) {
  return out << "{" << c.weight << ", S" << c.number << (c.active ? " active" : "") << (c.shaded ? " shaded" : "")
             << (c.last ? " last" : "") << "}";
}

std::vector<CellView> cellsOf(const std::vector<LapSectorStripBand>& bands, double start, double end,
                              std::optional<double> cursor) {
  std::vector<CellView> out;
  for (const auto& cell : lapSectorStripCells(bands, start, end, cursor)) {
    // cell.band is an index into the given bands, not a sector number, and is empty for a blank.
    // Sectors here count from 1, which leaves 0 free for blanks.
    out.push_back({cell.weight, cell.band ? bands[static_cast<std::size_t>(*cell.band)].number : 0, cell.active,
                   cell.shaded, cell.last});
  }
  return out;
}

TEST(LapSectorStripCells, WeightsFollowTheVisibleLengthsWithBlanksForGaps) {
  // A weight is the visible length times 10,000, so 0.3 gives 3000. Shading alternates, beginning
  // with the first visible sector.
  EXPECT_EQ(cellsOf(kThree, 0, 1, std::nullopt),
            (std::vector<CellView>{{3000, 1, false, true, false}, {4000, 2, false, false, false}, {3000, 3, false, true, true}}));
  // Zoomed onto [0.5, 0.8]: S2 is the first visible block again, so it is the shaded one.
  EXPECT_EQ(cellsOf(kThree, 0.5, 0.8, std::nullopt),
            (std::vector<CellView>{{2000, 2, false, true, false}, {1000, 3, false, false, true}}));
  // The gap from 0.3 to 0.4 becomes a blank of weight 1000. Shading counts sectors, not cells: S2
  // is the third cell but the second sector, so it stays unshaded.
  EXPECT_EQ(cellsOf({{1, 0.0, 0.3}, {2, 0.4, 1.0}}, 0, 1, std::nullopt),
            (std::vector<CellView>{{3000, 1, false, true, false}, {1000, 0, false, false, false}, {6000, 2, false, false, true}}));
  // Sectors ending before the finish leave a blank up to the window's end; a sliver still gets weight 1.
  EXPECT_EQ(cellsOf({{1, 0.2, 0.9}, {2, 0.9, 0.90001}}, 0, 1, std::nullopt),
            (std::vector<CellView>{{2000, 0, false, false, false}, {7000, 1, false, true, false}, {1, 2, false, false, true},
                                   {1000, 0, false, false, false}}));
  EXPECT_TRUE(lapSectorStripCells({}, 0, 1, 0.5).empty());
  EXPECT_TRUE(lapSectorStripCells({{1, 0.0, 0.3}}, 0.5, 0.8, 0.6).empty());
}

TEST(LapSectorStripCells, TheCursorLightsOneBlockAndTheFinishBelongsToTheLast) {
  // A sector owns its start but not its end, so 0.3 lights S2. At 1.0 no sector follows, so S3
  // keeps it; positions outside the window light nothing.
  const std::pair<std::optional<double>, int> cases[] = {
      {0.0, 1}, {0.29, 1}, {0.3, 2}, {0.7, 3}, {1.0, 3}, {1.01, 0}, {-0.1, 0}, {std::nullopt, 0}};
  for (const auto& [cursor, number] : cases) {
    int active = 0;
    for (const auto& cell : cellsOf(kThree, 0, 1, cursor)) {
      if (cell.active) active = cell.number;
    }
    EXPECT_EQ(active, number) << cursor.value_or(-1);
  }
  // 1e9 times 10,000 would be 1e13, so the weight is held to 2^30; the lower limit is 1.
  EXPECT_EQ(lapSectorStripWeight(1e9), std::int64_t{1} << 30);
  EXPECT_EQ(lapSectorStripWeight(0), 1);
  // Edges are rounded running sums: 0.3 of 301 is 90.3, so 90, and 0.7 is 210.7, so 211. Widths
  // rounded one by one (90, 120, 90) would leave a pixel over.
  EXPECT_EQ(lapSectorStripEdges(lapSectorStripCells(kThree, 0, 1, std::nullopt), 301), (std::vector<int>{0, 90, 211, 301}));
}

class LapSectorStripView : public ::testing::Test {
 protected:
  LapSectorStripView() {
    strip.setClock([this] { return now; });
    strip.setBands(kThree);
  }

  // Declared before the strip, whose clock lambda reads it, so it outlives the strip.
  std::int64_t now = 1000;
  LapSectorStrip strip;
};

TEST_F(LapSectorStripView, AClickSeeksIntoTheSectorAndADoubleClickZoomsOntoIt) {
  showAt(strip, 400, LapSectorStrip::kHeight);
  EXPECT_EQ(strip.height(), LapSectorStrip::kHeight);
  const QRect s2 = strip.blockRect(2);
  EXPECT_EQ(s2, QRect(120, 0, 160, LapSectorStrip::kHeight));
  EXPECT_EQ(strip.blockKey(kThree[1]), "lap-analysis-sector-2");
  EXPECT_EQ(strip.blockLabel(kThree[1]), "S2");

  QSignalSpy seeks(&strip, &LapSectorStrip::seekRequested);
  QSignalSpy zooms(&strip, &LapSectorStrip::zoomRequested);
  QTest::mouseClick(&strip, Qt::LeftButton, {}, s2.center());
  ASSERT_EQ(seeks.count(), 1);
  // The seek ignores where in the block the click fell (199 of 400 pixels is about 0.5). It goes
  // 0.004 past the start of S2, which is 1% of the sector's 0.4 length.
  EXPECT_NEAR(seeks.at(0).at(0).toDouble(), 0.304, 1e-12);
  EXPECT_EQ(zooms.count(), 0);

  now += 200;
  QTest::mouseClick(&strip, Qt::LeftButton, {}, s2.center());
  ASSERT_EQ(zooms.count(), 1);
  EXPECT_EQ(zooms.at(0).at(0).toInt(), 2);
  EXPECT_DOUBLE_EQ(zooms.at(0).at(1).toDouble(), 0.3);
  EXPECT_DOUBLE_EQ(zooms.at(0).at(2).toDouble(), 0.7);
  EXPECT_EQ(seeks.count(), 2) << "the second press seeks there again before zooming";

  // Too late for a double click, or on another sector: a click.
  now += 1000;
  QTest::mouseClick(&strip, Qt::LeftButton, {}, s2.center());
  // 100 is short enough for a double click, so here the change of sector alone prevents a zoom.
  now += 100;
  QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.blockRect(3).center());
  EXPECT_EQ(zooms.count(), 1);
  EXPECT_EQ(seeks.count(), 4);
}

TEST_F(LapSectorStripView, HoverReportsTheSectorAndNoneWhenLeaving) {
  strip.setBands({{1, 0.0, 0.3}, {2, 0.4, 1.0}});
  showAt(strip, 400, LapSectorStrip::kHeight);
  QSignalSpy hovered(&strip, &LapSectorStrip::hoveredSectorChanged);
  hoverAt(strip, QPoint(10, 10));
  hoverAt(strip, QPoint(20, 10));
  hoverAt(strip, QPoint(140, 10));  // the blank between the sectors
  hoverAt(strip, QPoint(300, 10));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&strip, &leave);
  std::vector<int> numbers;
  for (const auto& call : hovered) numbers.push_back(call.at(0).toInt());
  // Five events give four signals: moving from x = 10 to 20 stays in S1 and reports nothing. The
  // blank covers pixels 120 to 160, and both it and leaving the strip report 0.
  EXPECT_EQ(numbers, (std::vector<int>{1, 0, 2, 0}));
}

TEST_F(LapSectorStripView, RepaintsOnlyWhenTheCursorLightsAnotherBlockAndVanishesWithoutSectors) {
  showAt(strip, 400, LapSectorStrip::kHeight);
  strip.setCursorFraction(0.1);
  // The count is taken with S1 already lit, so the moves to 0.2 and 0.25 change no block.
  const int requests = strip.repaintRequests();
  strip.setCursorFraction(0.2);
  strip.setCursorFraction(0.25);
  EXPECT_EQ(strip.repaintRequests(), requests);
  strip.setCursorFraction(0.3);
  EXPECT_EQ(strip.repaintRequests(), requests + 1);

  // The active block is tinted and its label drawn in the accent; the strip reads left to right even in
  // a right-to-left window.
  QWidget rtl;
  rtl.setLayoutDirection(Qt::RightToLeft);
  auto* mirrored = new LapSectorStrip(&rtl);
  mirrored->setBands(kThree);
  showAt(rtl, 400, LapSectorStrip::kHeight);
  mirrored->resize(400, LapSectorStrip::kHeight);
  EXPECT_EQ(mirrored->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(mirrored->blockRect(1).left(), 0);

  strip.setBands({});
  EXPECT_EQ(strip.height(), 0);
  EXPECT_TRUE(strip.cells().empty());
  EXPECT_EQ(strip.sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace quorvane::desktop
